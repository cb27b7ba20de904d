import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MidiRouter, defaultMapping, learnBinding, midiStorageKey, parseMidiMessage, parseStoredMapping,
} from '../../web/visuals/js/midi-map.js';
import { SCENE_NAMES } from '../../web/visuals/js/scenes.js';

test('channel messages are read, everything else is passed over', () => {
  const rows = [
    { name: 'note on, channel 1', bytes: [0x90, 36, 100], expected: { type: 'noteon', channel: 1, number: 36, value: 100 } },
    { name: 'note on with velocity 0 is a note off', bytes: [0x93, 40, 0], expected: { type: 'noteoff', channel: 4, number: 40, value: 0 } },
    { name: 'note off', bytes: [0x80, 36, 64], expected: { type: 'noteoff', channel: 1, number: 36, value: 64 } },
    { name: 'controller, channel 16', bytes: [0xbf, 1, 127], expected: { type: 'cc', channel: 16, number: 1, value: 127 } },
    { name: 'pitch bend', bytes: [0xe0, 0, 64], expected: null },
    { name: 'system exclusive', bytes: [0xf0, 0x7e, 0xf7], expected: null },
    { name: 'two bytes only', bytes: [0x90, 36], expected: null },
    { name: 'data byte above 127', bytes: [0x90, 200, 100], expected: null },
    { name: 'running status without status byte', bytes: [36, 100, 0], expected: null },
    { name: 'nothing', bytes: undefined, expected: null },
  ];
  for (const row of rows) {
    const bytes = row.bytes && Uint8Array.from(row.bytes);
    assert.deepEqual(parseMidiMessage(bytes), row.expected, row.name);
  }
});

test('the default mapping picks scenes with pads, intensity with the wheel and bursts with the pedal', () => {
  const router = new MidiRouter(defaultMapping(SCENE_NAMES));
  const route = (bytes) => router.route(parseMidiMessage(Uint8Array.from(bytes)));
  const rows = [
    { name: 'first pad', bytes: [0x90, 36, 90], expected: { act: `scene:${SCENE_NAMES[0]}` } },
    { name: 'last scene pad', bytes: [0x99, 36 + SCENE_NAMES.length - 1, 90], expected: { act: `scene:${SCENE_NAMES.at(-1)}` } },
    { name: 'pad after the scenes', bytes: [0x90, 36 + SCENE_NAMES.length, 90], expected: { act: 'prev' } },
    { name: 'pad releases do nothing', bytes: [0x80, 36, 0], expected: null },
    { name: 'unmapped note', bytes: [0x90, 20, 90], expected: null },
    { name: 'mod wheel half way', bytes: [0xb0, 1, 64], expected: { act: 'intensity', value: 64 / 127 } },
    { name: 'pedal down', bytes: [0xb0, 64, 127], expected: { act: 'burst' } },
    { name: 'pedal held', bytes: [0xb0, 64, 120], expected: null },
    { name: 'pedal up', bytes: [0xb0, 64, 0], expected: null },
    { name: 'pedal down again', bytes: [0xb0, 64, 100], expected: { act: 'burst' } },
    { name: 'pedal on another channel has its own state', bytes: [0xb1, 64, 127], expected: { act: 'burst' } },
    { name: 'unmapped controller', bytes: [0xb0, 7, 127], expected: null },
  ];
  for (const row of rows) assert.deepEqual(route(row.bytes), row.expected, row.name);
});

test('learning binds a control to an action and drops what it replaces', () => {
  const start = defaultMapping(SCENE_NAMES);
  const frozen = JSON.stringify(start);
  const noteOn = (number) => parseMidiMessage(Uint8Array.from([0x90, number, 100]));
  const cc = (number) => parseMidiMessage(Uint8Array.from([0xb0, number, 100]));

  const learned = learnBinding(start, 'intensity', cc(21));
  assert.equal(learned.controls[21], 'intensity');
  assert.equal(learned.controls[1], undefined, 'the old intensity controller is unbound');
  assert.equal(JSON.stringify(start), frozen, 'the given mapping is unchanged');

  const moved = learnBinding(learned, 'blackout', noteOn(36));
  assert.equal(moved.notes[36], 'blackout');
  assert.equal(Object.values(moved.notes).filter((a) => a === 'blackout').length, 1);
  assert.ok(!Object.values(moved.notes).includes(`scene:${SCENE_NAMES[0]}`), 'the pad no longer picks its old scene');

  const router = new MidiRouter(moved);
  assert.deepEqual(router.route(cc(21)), { act: 'intensity', value: 100 / 127 });
});

test('a mapping is stored per input and read back, untrusted entries dropped', () => {
  assert.equal(midiStorageKey('coremidi-0-A'), 'klv.midiMap.coremidi-0-A');
  const mapping = learnBinding(defaultMapping(SCENE_NAMES), 'burst', parseMidiMessage(Uint8Array.from([0xb0, 22, 1])));
  assert.deepEqual(parseStoredMapping(JSON.stringify(mapping), SCENE_NAMES), mapping);

  const tampered = JSON.stringify({
    notes: { 36: 'scene:disco', 37: 'next', 200: 'burst', x: 'burst', 38: 'rm -rf', 39: 'tap', 40: 'bpm:120' },
    controls: { 1: 'intensity', 2: 42 },
  });
  assert.deepEqual(parseStoredMapping(tampered, SCENE_NAMES), { notes: { 37: 'next', 39: 'tap' }, controls: { 1: 'intensity' } });
  for (const junk of ['', 'not json', '[]', 'null', '"mapping"']) assert.equal(parseStoredMapping(junk, SCENE_NAMES), null, junk);
});
