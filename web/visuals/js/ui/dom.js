// Small DOM helpers shared by the console's panels.

import { hostLacks } from '../native.js';

export const NOT_IN_HOST = 'Not available in this host';

export const $ = (id) => document.getElementById(id);

// Creates an element: el('button', { className: 'btn', onclick }, 'Go').
// Text children become text nodes, so untrusted text never becomes markup.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key in node) node[key] = value;
    else node.setAttribute(key, value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

// Shows a short message; `action` adds a button ({ label, run }).
export function notify(message, { kind = 'info', action = null, timeoutMs = 4500 } = {}) {
  const box = $('notices');
  if (!box) return;
  const item = el('div', { className: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status' }, el('span', {}, message));
  const close = () => item.remove();
  if (action) {
    item.append(el('button', { type: 'button', className: 'btn tiny', onclick: () => { close(); action.run(); } }, action.label));
  }
  item.append(el('button', { type: 'button', className: 'notice-close', 'aria-label': 'Dismiss', onclick: close }, '×'));
  box.append(item);
  while (box.children.length > 4) box.firstElementChild.remove();
  if (timeoutMs > 0) setTimeout(close, timeoutMs);
}

// Reports a failed host call: what needs the desktop host outside KLV Varar,
// what this host does not offer, the host's own message otherwise.
export function reportFailure(what, error) {
  if (error && error.name === 'NativeUnavailable') {
    notify(error.inHost ? `${what} is not available in this host` : `${what} needs the KLV Varar desktop host`);
    return;
  }
  notify(`${what} failed: ${error && error.message ? error.message : error}`, { kind: 'error' });
}

export function setStatusList(list, rows) {
  list.replaceChildren(...rows.flatMap(([term, value]) => [el('dt', {}, term), el('dd', {}, value)]));
}

export function setPressed(button, on) {
  button.classList.toggle('active', on);
  button.setAttribute('aria-pressed', String(on));
}

// Greys out a control that calls host methods this host does not answer, so
// it can never send them; outside the host the control keeps its browser
// behaviour. Answers the control.
export function offerIfAnswered(control, methods) {
  if (methods.some(hostLacks)) {
    control.disabled = true;
    control.title = NOT_IN_HOST;
  }
  return control;
}

// Applies offerIfAnswered to every control that names its host methods in a
// data-host-methods attribute (space-separated).
export function gateHostControls(root) {
  for (const control of root.querySelectorAll('[data-host-methods]')) {
    offerIfAnswered(control, control.dataset.hostMethods.split(/\s+/).filter(Boolean));
  }
}
