import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FrameMeter } from '../../web/visuals/js/frame-meter.js';
import { PreviewPacing } from '../../web/visuals/js/preview.js';
import { projectorFramesMessage, readProjectorFramesMessage } from '../../web/visuals/js/view-sync.js';

// Feeds a meter frame times for three seconds and answers its readings.
function readings(frameTimes) {
  const meter = new FrameMeter();
  return frameTimes.map((now) => meter.frame(now)).filter(Boolean);
}

const every = (intervalMs, untilMs = 3000) => Array.from({ length: Math.floor(untilMs / intervalMs) + 1 }, (_, i) => i * intervalMs);

test('the projector reports its frame rate twice a second', () => {
  const rows = [
    { name: '60 Hz', times: every(1000 / 60), fps: 60 },
    { name: '30 Hz', times: every(1000 / 30), fps: 30 },
    {
      name: '60 Hz missing one frame in each report',
      times: every(1000 / 60).filter((t, i) => i % 30 !== 10),
      fps: 58,
    },
  ];
  for (const row of rows) {
    const got = readings(row.times);
    assert.ok(got.length >= 5 && got.length <= 6, `${row.name}: ${got.length} reports in 3 s`);
    for (const reading of got) {
      assert.ok(Math.abs(reading.fps - row.fps) < 1.5, `${row.name}: ${reading.fps} fps`);
    }
  }
});

test('a report of the projector crosses the channel whole, and nothing else passes for one', () => {
  const reading = { fps: 59.7 };
  assert.deepEqual(readProjectorFramesMessage(structuredClone(projectorFramesMessage(reading))), reading);
  const rows = [null, {}, { type: 'frame', fps: 60 }, { type: 'projector-frames', fps: '60' },
    { type: 'projector-frames', fps: -1 }, { type: 'projector-frames', fps: NaN }, { type: 'projector-frames' }];
  for (const message of rows) assert.equal(readProjectorFramesMessage(message), null, JSON.stringify(message));
});

const LOOK = { scene: 'rings', colorA: [255, 0, 0], colorB: [0, 0, 255], intensity: 0.8, blackout: 0, burst: 0, bass: 0 };

// The frame times, in a run of 60 Hz ticks from `from` to `to` ms, at which
// the preview drew; `lookAt(now)` gives the look of each tick and `reports`
// the times at which the projector reported.
function drawn(pacing, { from, to, lookAt = () => LOOK, reports = [] }) {
  const times = [];
  for (let tick = 0; tick < Math.round(((to - from) * 60) / 1000); tick += 1) {
    const now = from + (tick * 1000) / 60;
    if (reports.some((at) => at <= now && at > now - 1000 / 60)) pacing.projectorReported({ fps: 60 }, now);
    if (pacing.due(lookAt(now), now)) times.push(now);
  }
  return times;
}

test('beside a drawing projector the preview redraws only when the look changes, in the frame it changed', () => {
  const pacing = new PreviewPacing();
  assert.equal(drawn(pacing, { from: 0, to: 1000 }).length, 60, 'no projector: every frame');
  const reports = every(500, 20000).map((t) => t + 1000);
  assert.equal(drawn(pacing, { from: 1000, to: 6000, reports }).length, 0, 'a still look');
  const rows = [
    ['a scene', { scene: 'plasma' }],
    ['a colour', { colorB: [0, 255, 0] }],
    ['the intensity', { intensity: 0.5 }],
    ['a blackout', { blackout: 1 }],
  ];
  let at = 6000;
  for (const [name, change] of rows) {
    const changed = { ...LOOK, ...change };
    const times = drawn(pacing, { from: at, to: at + 1000, reports, lookAt: (now) => (now < at + 300 ? LOOK : changed) });
    assert.equal(times.length, 1, `${name}: drawn once`);
    assert.ok(times[0] >= at + 300 && times[0] < at + 300 + 1000 / 60, `${name}: drawn in the frame it changed`);
    drawn(pacing, { from: at + 1000, to: at + 1100, reports, lookAt: () => LOOK });
    at += 1200;
  }
  const moving = drawn(pacing, { from: at, to: at + 2000, reports, lookAt: (now) => ({ ...LOOK, bass: now % 1, burst: 1 }) });
  assert.equal(moving.length, 0, 'bands and bursts alone');
});

test('the preview runs in full again once the projector goes quiet, and the stage shows its rate meanwhile', () => {
  const pacing = new PreviewPacing();
  assert.equal(pacing.projectorRate(0), null);
  // A drop starts below 85 % of the best rate and ends at 95 % of it.
  const rows = [[60, false], [55, false], [50, true], [55, true], [57, false], [52, false], [45, true]];
  let at = 0;
  for (const [fps, dropped] of rows) {
    pacing.projectorReported({ fps }, at);
    assert.deepEqual(pacing.projectorRate(at + 100), { fps, dropped }, `${fps} fps after the rows before`);
    at += 500;
  }
  assert.equal(pacing.projectorRate(at + 1100), null, 'quiet for 1.6 s');
  at += 1100;
  assert.equal(drawn(pacing, { from: at, to: at + 1000 }).length, 60);
  pacing.projectorReported({ fps: 30 }, at + 1000);
  assert.deepEqual(pacing.projectorRate(at + 1100), { fps: 30, dropped: false }, 'a projector opened again starts its best afresh');
});
