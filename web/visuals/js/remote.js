// The stage remote, served to phones by the host's LAN listener. It can reach
// only this script, its page and the logo, so it imports nothing: the pure
// helpers at the top are exported for tests, the page wiring runs below them.

export const POLL_INTERVAL_MS = 250;
export const MAX_POLL_DELAY_MS = 5000;
export const REQUEST_TIMEOUT_MS = 2000;
export const STATE_PATH = '/__klv_remote_state';
export const ACTION_PATH = '/__klv_remote_act';
export const KEY_HEADER = 'X-KLV-Remote-Key';
export const KEY_STORAGE = 'klvRemoteKey';
export const PAIRING_HINT = 'Not paired: scan the QR code in the console\u2019s Remote panel';

// The pairing key: the one in the address the console showed (its QR code)
// wins and is kept for the tab, so a reload or a bookmark of the bare page
// still works; otherwise the one kept earlier. Empty when there is none.
export function pairingKey(search, storage) {
  const fromAddress = new URLSearchParams(search || '').get('k') || '';
  try {
    if (fromAddress) storage?.setItem(KEY_STORAGE, fromAddress);
    return fromAddress || storage?.getItem(KEY_STORAGE) || '';
  } catch {
    return fromAddress;
  }
}

export function pairedHeaders(key, extra = {}) {
  return key ? { ...extra, [KEY_HEADER]: key } : { ...extra };
}

// About four polls a second while the host answers; after failures the wait
// doubles up to five seconds, so a phone left open does not hammer a host that
// has gone away.
export function nextPollDelay(failures) {
  if (!(failures > 0)) return POLL_INTERVAL_MS;
  return Math.min(MAX_POLL_DELAY_MS, POLL_INTERVAL_MS * 2 ** Math.min(failures, 10));
}

const text = (value, max) => (typeof value === 'string' ? value.slice(0, max) : '');
const colour = (value) => (typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value) ? value : '#333844');

// Reads the state text the host serves. Answers null when it is not a state
// object; the host's own text before the console has published ("ready" false)
// is a state that says so.
export function parseRemoteState(body) {
  let value;
  try {
    value = JSON.parse(body);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const scenes = Array.isArray(value.scenes)
    ? value.scenes
      .filter((scene) => scene && typeof scene.name === 'string' && scene.name && scene.name.length <= 64)
      .slice(0, 64)
      .map((scene) => ({ name: scene.name, label: text(scene.label, 40) || scene.name }))
    : [];
  const cue = value.cue && typeof value.cue === 'object' && Number.isInteger(value.cue.index) && Number.isInteger(value.cue.count)
    ? { index: value.cue.index, count: value.cue.count, name: text(value.cue.name, 80) }
    : null;
  return {
    ready: value.ready === true,
    seq: Number.isFinite(value.seq) ? value.seq : 0,
    projectName: text(value.projectName, 120),
    scene: text(value.scene, 64),
    sceneLabel: text(value.sceneLabel, 40) || text(value.scene, 64),
    scenes,
    colorA: colour(value.colorA),
    colorB: colour(value.colorB),
    jamMode: value.jamMode === true,
    blackout: value.blackout === true,
    cue,
  };
}

export function sceneAction(name) {
  return `scene:${name}`;
}

export function actionBody(action) {
  return JSON.stringify({ action });
}

function sessionStore() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function startRemote(doc) {
  const $ = (id) => doc.getElementById(id);
  const key = pairingKey(window.location.search, sessionStore());
  let failures = 0;
  let timer = 0;
  let lastBody = null;
  let sceneNames = '';
  let warningUntil = 0;

  const setStatus = (message, kind) => {
    $('status').textContent = message;
    $('status').dataset.kind = kind;
  };

  const renderScenes = (state) => {
    const names = state.scenes.map((scene) => scene.name).join('\n');
    if (names !== sceneNames) {
      sceneNames = names;
      const grid = $('scene-grid');
      grid.replaceChildren(...state.scenes.map((scene) => {
        const button = doc.createElement('button');
        button.type = 'button';
        button.className = 'scene';
        button.dataset.action = sceneAction(scene.name);
        button.dataset.scene = scene.name;
        button.textContent = scene.label;
        return button;
      }));
    }
    for (const button of $('scene-grid').children) {
      button.classList.toggle('active', button.dataset.scene === state.scene);
    }
  };

  // A failed action stays in view for a moment instead of being replaced by
  // the next poll.
  const showConnection = (state) => {
    if (performance.now() < warningUntil) return;
    if (state.ready) setStatus('Connected', 'ok');
    else setStatus('Waiting for the console to start…', 'waiting');
  };

  const render = (state) => {
    doc.body.classList.toggle('waiting', !state.ready);
    if (!state.ready) return;
    $('project').textContent = state.projectName || 'Untitled show';
    $('scene-name').textContent = state.sceneLabel || '—';
    $('cue').textContent = state.cue ? `Cue ${state.cue.index + 1} of ${state.cue.count} · ${state.cue.name}` : 'No cue running';
    doc.documentElement.style.setProperty('--a', state.colorA);
    doc.documentElement.style.setProperty('--b', state.colorB);
    $('blackout').classList.toggle('active', state.blackout);
    $('blackout').setAttribute('aria-pressed', String(state.blackout));
    $('jammode').classList.toggle('active', state.jamMode);
    $('jammode').setAttribute('aria-pressed', String(state.jamMode));
    renderScenes(state);
  };

  const schedule = (delay) => {
    clearTimeout(timer);
    if (!doc.hidden) timer = setTimeout(poll, delay);
  };

  async function poll() {
    const abort = new AbortController();
    const guard = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
    try {
      const response = await fetch(STATE_PATH, { cache: 'no-store', signal: abort.signal, headers: pairedHeaders(key) });
      if (response.status === 403) {
        // A wrong or old key: polling again cannot help until the phone is paired.
        setStatus(PAIRING_HINT, 'error');
        return;
      }
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const body = await response.text();
      const state = parseRemoteState(body);
      if (!state) throw new Error('unreadable state');
      // A reloaded console counts "seq" from 1 again, so the whole text
      // decides whether anything changed.
      if (body !== lastBody) {
        lastBody = body;
        render(state);
      }
      showConnection(state);
      failures = 0;
      schedule(POLL_INTERVAL_MS);
    } catch {
      failures += 1;
      const delay = nextPollDelay(failures);
      setStatus(`Host not answering — retrying in ${Math.ceil(delay / 1000)} s`, 'error');
      schedule(delay);
    } finally {
      clearTimeout(guard);
    }
  }

  async function send(action, button) {
    button.classList.add('sent');
    setTimeout(() => button.classList.remove('sent'), 180);
    if (navigator.vibrate) navigator.vibrate(12);
    try {
      const response = await fetch(ACTION_PATH, {
        method: 'POST',
        headers: pairedHeaders(key, { 'Content-Type': 'application/json' }),
        body: actionBody(action),
      });
      if (response.status === 403) {
        setStatus(PAIRING_HINT, 'error');
        warningUntil = performance.now() + 3000;
        return;
      }
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      schedule(60);
    } catch {
      setStatus('The action did not reach the host', 'error');
      warningUntil = performance.now() + 3000;
    }
  }

  doc.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (button) send(button.dataset.action, button);
  });
  // A phone in a pocket polls nothing; it catches up as soon as it is shown.
  doc.addEventListener('visibilitychange', () => {
    if (doc.hidden) clearTimeout(timer);
    else schedule(0);
  });
  if (!key) {
    setStatus('Not paired', 'error');
    $('project').textContent = PAIRING_HINT;
    return;
  }
  poll();
}

if (typeof document !== 'undefined') startRemote(document);
