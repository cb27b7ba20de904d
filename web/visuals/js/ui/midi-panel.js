// MIDI input: connects to every input through navigator.requestMIDIAccess
// (the host's own implementation inside KLV Varar), routes notes and
// controllers to console actions, and runs learn mode. Each input keeps its
// own mapping in local storage, keyed by the input's id.

import { SCENE_NAMES, sceneLabel } from '../scenes.js';
import {
  MidiRouter, defaultMapping, describeMessage, learnBinding, midiStorageKey, parseMidiMessage, parseStoredMapping,
} from '../midi-map.js';
import { hasNativeHost } from '../native.js';
import { $, el, notify, setPressed } from './dom.js';

function describeAction(action) {
  if (action.startsWith('scene:')) return `Scene ${sceneLabel(action.slice(6))}`;
  return { intensity: 'Intensity', burst: 'Burst', blackout: 'Blackout', jammode: 'Jam mode', next: 'Next', prev: 'Previous', tap: 'Tap tempo' }[action] || action;
}

function loadMapping(inputId) {
  try {
    const text = localStorage.getItem(midiStorageKey(inputId));
    if (text) return parseStoredMapping(text, SCENE_NAMES) || defaultMapping(SCENE_NAMES);
  } catch {
    // Storage may be switched off; the default mapping still plays.
  }
  return defaultMapping(SCENE_NAMES);
}

function storeMapping(inputId, mapping) {
  try {
    localStorage.setItem(midiStorageKey(inputId), JSON.stringify(mapping));
  } catch {
    notify('The MIDI mapping could not be stored; it lasts until the console reloads', { kind: 'error' });
  }
}

export function setupMidiPanel(show) {
  let access = null;
  const routers = new Map();
  let selectedInput = null;
  let learning = false;
  let learnTarget = null;

  const inputs = () => (access ? [...access.inputs.values()] : []);

  const routerFor = (input) => {
    let router = routers.get(input.id);
    if (!router) {
      router = new MidiRouter(loadMapping(input.id));
      routers.set(input.id, router);
    }
    return router;
  };

  const renderMap = () => {
    const input = inputs().find((i) => i.id === selectedInput) || inputs()[0];
    if (!input) {
      $('midi-map').replaceChildren(el('tr', {}, el('td', { colSpan: 2, className: 'hint' }, 'No MIDI input connected.')));
      return;
    }
    const { mapping } = routerFor(input);
    const rows = [
      ...Object.entries(mapping.notes).map(([n, action]) => [`Note ${n}`, action]),
      ...Object.entries(mapping.controls).map(([n, action]) => [`CC ${n}`, action]),
    ];
    $('midi-map').replaceChildren(...rows.map(([control, action]) => el('tr', {}, el('td', {}, control), el('td', {}, describeAction(action)))));
  };

  const renderInputs = () => {
    const list = inputs();
    if (!list.some((i) => i.id === selectedInput)) selectedInput = list.length ? list[0].id : null;
    $('midi-inputs').replaceChildren(...list.map((input) => el('li', {
      className: input.id === selectedInput ? 'item current' : 'item',
      onclick: () => { selectedInput = input.id; renderInputs(); },
    }, el('span', { className: 'item-title' }, String(input.name || input.id)), el('span', { className: 'item-meta' }, String(input.manufacturer || '')))));
    if (!list.length) $('midi-inputs').replaceChildren(el('li', { className: 'hint' }, 'No MIDI inputs found.'));
    $('chip-midi').textContent = list.length ? `MIDI ${list.length}` : 'MIDI —';
    $('chip-midi').classList.toggle('on', list.length > 0);
    renderMap();
  };

  const perform = (command) => {
    if (command.act === 'intensity') show.setIntensity(command.value);
    else show.act(command.act);
  };

  // The host hands each message to every input's handler as one and the same
  // array; the clock counts it once.
  let lastClock = null;
  const onMessage = (input, data, timeStamp) => {
    if (data === lastClock) return;
    if (show.tempo.midi(data, timeStamp ?? performance.now())) {
      lastClock = data;
      return;
    }
    const message = parseMidiMessage(data);
    if (!message) return;
    $('midi-last').textContent = `${input.name || input.id}: ${describeMessage(message)} = ${message.value}`;
    const router = routerFor(input);
    if (learning && learnTarget && (message.type === 'noteon' || message.type === 'cc')) {
      router.mapping = learnBinding(router.mapping, learnTarget, message);
      storeMapping(input.id, router.mapping);
      notify(`${describeMessage(message)} on ${input.name || input.id} → ${describeAction(learnTarget)}`, { kind: 'ok' });
      selectedInput = input.id;
      setTarget(null);
      renderInputs();
      return;
    }
    const command = router.route(message);
    if (command) perform(command);
  };

  // Handlers must be set again after every change of the input list: an input
  // that moved to another position comes back without its handler.
  const bindInputs = () => {
    for (const input of inputs()) input.onmidimessage = (event) => onMessage(input, event.data, event.timeStamp);
    renderInputs();
  };

  const connectMidi = async () => {
    if (!navigator.requestMIDIAccess) {
      notify('This browser has no MIDI; the KLV Varar desktop host brings it');
      return false;
    }
    try {
      access = await navigator.requestMIDIAccess();
      access.onstatechange = bindInputs;
      bindInputs();
      return true;
    } catch (error) {
      notify(`MIDI could not be opened: ${error.message || error}`, { kind: 'error' });
      return false;
    }
  };

  const setTarget = (target) => {
    learnTarget = target;
    for (const node of document.querySelectorAll('[data-learn].learn-target')) node.classList.remove('learn-target');
    if (target) {
      const node = document.querySelector(`[data-learn="${CSS.escape(target)}"]`);
      if (node) node.classList.add('learn-target');
      $('midi-learn-hint').textContent = `Now play a note or move a control for ${describeAction(target)}.`;
    } else if (learning) {
      $('midi-learn-hint').textContent = 'Click what the next control should drive.';
    }
  };

  const setLearning = (on) => {
    learning = on;
    document.body.classList.toggle('learning', on);
    setPressed($('midi-learn-btn'), on);
    setTarget(null);
    if (!on) $('midi-learn-hint').textContent = 'Learn mode is off.';
  };

  // While learning, a click on a control picks it as the target instead of
  // performing it. Clicks made by scripts (the host's menu and the stage
  // remote press buttons that way) still perform.
  const pickTarget = (event) => {
    if (!learning || !event.isTrusted) return;
    const node = event.target.closest('[data-learn]');
    if (!node) return;
    event.preventDefault();
    event.stopPropagation();
    setTarget(node.dataset.learn);
  };
  document.addEventListener('click', pickTarget, true);
  document.addEventListener('pointerdown', (event) => {
    if (learning && event.target.closest('[data-learn="intensity"]')) pickTarget(event);
  }, true);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && learning) setLearning(false);
  });

  $('midi-learn-btn').addEventListener('click', () => setLearning(!learning));
  $('midi-connect-btn').addEventListener('click', connectMidi);
  $('midi-reset-btn').addEventListener('click', () => {
    const input = inputs().find((i) => i.id === selectedInput);
    if (!input) return;
    routerFor(input).mapping = defaultMapping(SCENE_NAMES);
    storeMapping(input.id, routerFor(input).mapping);
    renderMap();
    notify(`${input.name || input.id} uses the default mapping again`);
  });

  renderMap();
  // Inside the host MIDI access never prompts, so the inputs connect at once;
  // a browser asks the user first, so there it waits for the button.
  if (hasNativeHost()) connectMidi();
  return { connectMidi };
}
