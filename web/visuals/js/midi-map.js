// MIDI input: parsing of channel messages, the mapping of notes and
// controllers to console actions, learn mode and the stored form of a mapping.

export const MIDI_STORAGE_PREFIX = 'klv.midiMap.';
export const TRIGGER_ACTIONS = Object.freeze(['burst', 'blackout', 'jammode', 'next', 'prev', 'tap']);

export function midiStorageKey(inputId) {
  return MIDI_STORAGE_PREFIX + String(inputId);
}

// Note on, note off and control change; other messages answer null.
export function parseMidiMessage(bytes) {
  if (!bytes || bytes.length < 3) return null;
  const status = bytes[0];
  const number = bytes[1];
  const value = bytes[2];
  if (status < 0x80 || status > 0xef || number > 127 || value > 127) return null;
  const kind = status & 0xf0;
  const channel = (status & 0x0f) + 1;
  if (kind === 0x90) return { type: value > 0 ? 'noteon' : 'noteoff', channel, number, value };
  if (kind === 0x80) return { type: 'noteoff', channel, number, value };
  if (kind === 0xb0) return { type: 'cc', channel, number, value };
  return null;
}

export function isMappableAction(action, sceneNames) {
  if (action === 'intensity' || TRIGGER_ACTIONS.includes(action)) return true;
  return typeof action === 'string' && action.startsWith('scene:') && sceneNames.includes(action.slice(6));
}

// A pad controller's first pads (note 36 up) pick the scenes, the next ones
// step, black out, burst and toggle jam mode; the mod wheel sets the
// intensity and the sustain pedal fires bursts.
export function defaultMapping(sceneNames) {
  const notes = {};
  sceneNames.forEach((name, i) => { notes[36 + i] = `scene:${name}`; });
  const extra = 36 + sceneNames.length;
  ['prev', 'next', 'blackout', 'burst', 'jammode'].forEach((action, i) => { notes[extra + i] = action; });
  return { notes, controls: { 1: 'intensity', 64: 'burst' } };
}

function cleanTable(table, sceneNames) {
  const result = {};
  if (!table || typeof table !== 'object' || Array.isArray(table)) return result;
  for (const [key, action] of Object.entries(table)) {
    if (!/^\d{1,3}$/.test(key) || Number(key) > 127) continue;
    if (isMappableAction(action, sceneNames)) result[Number(key)] = action;
  }
  return result;
}

// Reads a stored mapping; entries that do not fit are dropped. Text that is not
// a mapping at all answers null, and the caller falls back to the default.
export function parseStoredMapping(text, sceneNames) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  return { notes: cleanTable(value.notes, sceneNames), controls: cleanTable(value.controls, sceneNames) };
}

function tableFor(message) {
  return message.type === 'cc' ? 'controls' : 'notes';
}

// Binds the message's note or controller to `action`. A control drives one
// action at a time and an action answers one control, so both earlier bindings
// go. Answers a new mapping; the given one is left as it was.
export function learnBinding(mapping, action, message) {
  const next = { notes: { ...mapping.notes }, controls: { ...mapping.controls } };
  for (const table of [next.notes, next.controls]) {
    for (const key of Object.keys(table)) if (table[key] === action) delete table[key];
  }
  next[tableFor(message)][message.number] = action;
  return next;
}

export function describeMessage(message) {
  return message.type === 'cc' ? `CC ${message.number}` : `Note ${message.number}`;
}

// Turns messages into console commands: { act } for triggers and scenes,
// { act: 'intensity', value } for levels. Controllers mapped to a trigger fire
// once when they cross the middle going up, as a pedal or button would.
export class MidiRouter {
  constructor(mapping) {
    this.mapping = mapping;
    this.controlValues = new Map();
  }

  route(message) {
    if (!message) return null;
    if (message.type === 'noteon') {
      const action = this.mapping.notes[message.number];
      if (!action) return null;
      return action === 'intensity' ? { act: action, value: message.value / 127 } : { act: action };
    }
    if (message.type !== 'cc') return null;
    const action = this.mapping.controls[message.number];
    const key = `${message.channel}:${message.number}`;
    const before = this.controlValues.get(key) ?? 0;
    this.controlValues.set(key, message.value);
    if (!action) return null;
    if (action === 'intensity') return { act: action, value: message.value / 127 };
    return before < 64 && message.value >= 64 ? { act: action } : null;
  }
}
