import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RemoteStatePublisher, buildRemoteState } from '../../web/visuals/js/remote-state.js';
import { ShowState } from '../../web/visuals/js/show-state.js';
import { SCENES } from '../../web/visuals/js/scenes.js';
import {
  KEY_HEADER, actionBody, nextPollDelay, pairedHeaders, pairingKey, parseRemoteState, sceneAction,
} from '../../web/visuals/js/remote.js';

function consoleWithPublisher() {
  const pushed = [];
  const show = new ShowState({ scenes: SCENES, now: () => 0, projectName: 'Neon Night' });
  const publisher = new RemoteStatePublisher((state) => pushed.push(state));
  show.subscribe(() => publisher.publish(buildRemoteState(show.state)));
  publisher.publish(buildRemoteState(show.state));
  return { show, pushed };
}

test('every change of scene, colours, jam mode or blackout is pushed with a rising seq', () => {
  const { show, pushed } = consoleWithPublisher();
  show.act('scene:rings');
  show.setColors('#112233', '#445566');
  show.act('jammode');
  show.act('blackout');
  show.act('scene:rings');
  show.act('burst');
  assert.deepEqual(pushed.map((s) => s.seq), [1, 2, 3, 4, 5], 'repeats and bursts push nothing');
  assert.deepEqual(pushed.at(-1), {
    ready: true,
    seq: 5,
    projectName: 'Neon Night',
    scene: 'rings',
    sceneLabel: 'Rings',
    scenes: SCENES.map(({ name, label }) => ({ name, label })),
    colorA: '#112233',
    colorB: '#445566',
    jamMode: true,
    blackout: true,
    intensity: 0.8,
    cue: null,
  });
});

test('the remote page reads what the console pushes', () => {
  const { show, pushed } = consoleWithPublisher();
  show.addCue('Drop');
  show.act('scene:waves');
  const state = parseRemoteState(JSON.stringify(pushed.at(-1)));
  assert.equal(state.ready, true);
  assert.equal(state.seq, pushed.at(-1).seq);
  assert.equal(state.scene, 'waves');
  assert.equal(state.sceneLabel, 'Waves');
  assert.deepEqual(state.cue, { index: 0, count: 1, name: 'Drop' });
  assert.deepEqual(state.scenes.map((s) => sceneAction(s.name)), SCENES.map((s) => `scene:${s.name}`));
});

test('the host state before the console has published, and broken state texts', () => {
  assert.equal(parseRemoteState('{"ready":false,"seq":0}').ready, false);
  for (const body of ['', '<html>', '[]', 'null', '"state"']) assert.equal(parseRemoteState(body), null, body);
  const hostile = parseRemoteState(JSON.stringify({
    ready: 'yes',
    seq: 'many',
    projectName: 'p'.repeat(500),
    scenes: [{ name: 'ok', label: 7 }, 'bare', { name: 'x'.repeat(65) }, null],
    colorA: 'url(javascript:alert(1))',
    jamMode: 1,
    cue: { index: '0', count: 1 },
  }));
  assert.equal(hostile.ready, false);
  assert.equal(hostile.seq, 0);
  assert.equal(hostile.projectName.length, 120);
  assert.deepEqual(hostile.scenes, [{ name: 'ok', label: 'ok' }]);
  assert.equal(hostile.colorA, '#333844');
  assert.equal(hostile.jamMode, false);
  assert.equal(hostile.cue, null);
});

test('polling runs four times a second and backs off while the host is silent', () => {
  const delays = [0, 1, 2, 3, 4, 5, 50].map(nextPollDelay);
  assert.deepEqual(delays, [250, 500, 1000, 2000, 4000, 5000, 5000]);
});

test('an action is posted as the host reads it', () => {
  assert.deepEqual(JSON.parse(actionBody('scene:rings')), { action: 'scene:rings' });
  assert.deepEqual(JSON.parse(actionBody('say "hi"\u2028')), { action: 'say "hi"\u2028' });
});

function memoryStorage() {
  const items = new Map();
  return { getItem: (name) => (items.has(name) ? items.get(name) : null), setItem: (name, value) => items.set(name, String(value)) };
}

test('the pairing key comes from the address and is kept for the tab', () => {
  const storage = memoryStorage();
  assert.equal(pairingKey('', storage), '', 'no key before the QR code was scanned');
  assert.equal(pairingKey('?k=abc-_DEF', storage), 'abc-_DEF');
  assert.equal(pairingKey('', storage), 'abc-_DEF', 'a reload of the bare page keeps it');
  assert.equal(pairingKey('?x=1&k=new', storage), 'new', 'a newer address replaces it');
  assert.equal(pairingKey('?k=', storage), 'new');
  const broken = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  assert.equal(pairingKey('?k=abc', broken), 'abc', 'storage that refuses does not lose the address key');
  assert.equal(pairingKey('?k=abc', null), 'abc');
});

test('state reads and actions carry the key header only when there is a key', () => {
  assert.equal(KEY_HEADER, 'X-KLV-Remote-Key');
  assert.deepEqual(pairedHeaders('k1'), { 'X-KLV-Remote-Key': 'k1' });
  assert.deepEqual(pairedHeaders('k1', { 'Content-Type': 'application/json' }),
    { 'Content-Type': 'application/json', 'X-KLV-Remote-Key': 'k1' });
  assert.deepEqual(pairedHeaders(''), {});
});

test('the live tempo reaches remotes as bpm once the console knows one', () => {
  const show = new ShowState({ scenes: SCENES, now: () => 0, projectName: 'Neon Night' });
  const rows = [
    { name: 'no tempo yet', bpm: 0, expected: undefined },
    { name: 'a clock at 174', bpm: 174, expected: 174 },
    { name: 'no number', bpm: NaN, expected: undefined },
  ];
  for (const row of rows) {
    assert.equal(buildRemoteState(show.state, { bpm: row.bpm }).bpm, row.expected, row.name);
  }
  const publisher = new RemoteStatePublisher(() => {});
  assert.ok(publisher.publish(buildRemoteState(show.state, { bpm: 120 })));
  assert.ok(publisher.publish(buildRemoteState(show.state, { bpm: 120.1 })), 'a new tempo is a new state');
});
