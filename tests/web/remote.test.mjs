import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RemoteStatePublisher, buildRemoteState } from '../../web/visuals/js/remote-state.js';
import { ShowState } from '../../web/visuals/js/show-state.js';
import { SCENES } from '../../web/visuals/js/scenes.js';
import { actionBody, nextPollDelay, parseRemoteState, sceneAction } from '../../web/visuals/js/remote.js';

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
