import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FramePacer } from '../../web/visuals/js/pacer.js';
import { LIGHT_FRAMES_PER_SECOND } from '../../web/visuals/js/lighting.js';

// Ticks a pacer on a fake clock for ten seconds and answers the tick times at
// which a frame went out.
function run({ tickMs, earlyMs = () => 0 }) {
  const pacer = new FramePacer(LIGHT_FRAMES_PER_SECOND);
  const sent = [];
  for (let i = 0; i * tickMs < 10000; i += 1) {
    const now = i * tickMs - earlyMs(i);
    if (pacer.due(now)) sent.push(now);
  }
  return sent;
}

test('frames go out at most 30 times a second, as many as the ticks allow', () => {
  const rows = [
    { name: '60 Hz display', tickMs: 1000 / 60, frames: 300 },
    { name: '60 Hz display whose frame times wobble', tickMs: 1000 / 60, earlyMs: (i) => (i % 3) * 0.4, frames: 300 },
    { name: 'stall timer of a hidden window', tickMs: 1000 / 30, frames: 300 },
    { name: '75 Hz display: every third frame', tickMs: 1000 / 75, frames: 250 },
    { name: '144 Hz display: every fifth frame', tickMs: 1000 / 144, frames: 288 },
    { name: '24 Hz display: every frame', tickMs: 1000 / 24, frames: 240 },
  ];
  for (const row of rows) {
    const sent = run(row);
    assert.equal(sent.length, row.frames, row.name);
    const closest = Math.min(...sent.slice(1).map((t, i) => t - sent[i]));
    assert.ok(closest > 1000 / 30 - 1, `${row.name}: two frames ${closest} ms apart`);
  }
});

test('after a stall the next tick sends and the pacing goes on from it', () => {
  const pacer = new FramePacer(30);
  const sent = [0, 16, 5000, 5001, 5017, 5034, 5050].filter((now) => pacer.due(now));
  assert.deepEqual(sent, [0, 5000, 5034]);
});

test('an urgent frame goes at once and the interval counts from it', () => {
  const pacer = new FramePacer(30);
  const ticks = [[0], [10, { urgent: true }], [34], [44]];
  assert.deepEqual(ticks.filter(([now, options]) => pacer.due(now, options)).map(([now]) => now), [0, 10, 44]);
});
