import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CLOCK_CONTINUE, CLOCK_START, CLOCK_STOP, CLOCK_TICK, CLOCK_TIMEOUT_MS, TempoModel, describeTempo, parseBpm,
} from '../../web/visuals/js/tempo.js';

// A small seeded generator, so that a failing run can be run again.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// When each tick of a clock sent at `at` reaches the page: the host hands
// MIDI over in batches, each stamped on arrival, a few to `jitterMs` ms late,
// and now and then the page is busy for `stallMs`.
function arrival({ jitterMs, stallMs, seed }) {
  const next = random(seed);
  let busyUntil = -Infinity;
  let last = -Infinity;
  return (at) => {
    if (next() < 0.01) busyUntil = at + stallMs;
    const stamped = Math.max(at + next() * jitterMs, busyUntil, last);
    last = stamped;
    return stamped;
  };
}

// The same on a busy machine: the page takes messages between display frames
// (60 a second, each a little early or late), its latency wanders, and now
// and then a frame takes up to `stallMs` longer.
function frameArrival({ stallMs, seed }) {
  const next = random(seed);
  let frame = next() * 16.7;
  let latency = 2;
  return (at) => {
    latency = Math.max(0.5, latency + (next() - 0.5) * 0.3);
    while (frame < at + latency) {
      frame += 16.7 + (next() - 0.5) * 4;
      if (next() < 0.005) frame += 50 + next() * (stallMs - 50);
    }
    return Math.round(frame);
  };
}

// Sends `seconds` of clock at `bpm` from `from` (ms); answers the time after
// the last tick. `each` sees the tempo after every tick.
function sendClock(tempo, { bpm, from, seconds, late, each = () => {} }) {
  const interval = 60000 / (bpm * 24);
  let at = from;
  for (; at < from + seconds * 1000; at += interval) {
    const arrived = late(at);
    tempo.midi([CLOCK_TICK], arrived);
    each(tempo.read(arrived));
  }
  return at;
}

test('the BPM of a jittery clock is within half a BPM after two seconds, also after a change', () => {
  const rows = [
    { name: '120 BPM, steady delivery', bpms: [120], jitterMs: 2, stallMs: 0 },
    { name: '120 BPM, batches up to 20 ms late, busy 80 ms now and then', bpms: [120], jitterMs: 20, stallMs: 80 },
    { name: '174 BPM, batches up to 20 ms late, busy 80 ms now and then', bpms: [174], jitterMs: 20, stallMs: 80 },
    { name: '120 then 174 BPM', bpms: [120, 174], jitterMs: 20, stallMs: 80 },
    { name: '174 then 120 BPM', bpms: [174, 120], jitterMs: 20, stallMs: 80 },
    { name: '60 BPM, then 240 BPM', bpms: [60, 240], jitterMs: 20, stallMs: 80 },
    { name: '120 BPM on display frames, busy up to 200 ms now and then', bpms: [120], frames: true, stallMs: 200 },
    { name: '174 BPM on display frames, busy up to 200 ms now and then', bpms: [174], frames: true, stallMs: 200 },
    { name: '120 then 174 BPM on display frames', bpms: [120, 174], frames: true, stallMs: 200 },
  ];
  for (const row of rows) {
    for (let seed = 1; seed <= 20; seed += 1) {
      const tempo = new TempoModel();
      const late = row.frames ? frameArrival({ ...row, seed }) : arrival({ ...row, seed });
      let at = 1000;
      for (const bpm of row.bpms) {
        at = sendClock(tempo, { bpm, from: at, seconds: 2, late });
        const read = tempo.read(at);
        assert.equal(read.source, 'clock', row.name);
        assert.ok(Math.abs(read.bpm - bpm) <= 0.5, `${row.name}, seed ${seed}: ${read.bpm} for ${bpm}`);
        // And it stays there, tick after tick, while the clock goes on.
        const each = (later) => assert.ok(Math.abs(later.bpm - bpm) <= 0.5, `${row.name}, seed ${seed}, later: ${later.bpm}`);
        at = sendClock(tempo, { bpm, from: at, seconds: 3, late, each });
      }
    }
  }
});

// A change by more than a tenth drops the older ticks; a smaller one is
// followed as they leave the two-second window.
test('a clock that changes its tempo by much is followed within a second and a half', () => {
  for (const [from, to] of [[120, 174], [174, 120], [120, 60]]) {
    for (let seed = 1; seed <= 20; seed += 1) {
      const tempo = new TempoModel();
      const late = arrival({ jitterMs: 10, stallMs: 0, seed });
      let at = sendClock(tempo, { bpm: from, from: 0, seconds: 3, late });
      at = sendClock(tempo, { bpm: to, from: at, seconds: 1.5, late });
      assert.ok(Math.abs(tempo.read(at).bpm - to) <= 0.5, `${from} to ${to}, seed ${seed}: ${tempo.read(at).bpm}`);
    }
  }
});

test('Start, Stop and Continue set the beat the clock counts', () => {
  const tempo = new TempoModel();
  const tick = (times, from) => {
    for (let i = 0; i < times; i += 1) tempo.midi([CLOCK_TICK], from + i * 20);
    return from + times * 20;
  };
  // 125 BPM: a tick every 20 ms.
  let at = tick(30, 0);
  assert.equal(tempo.read(at - 20).beat, 29 / 24, 'a clock without Start counts from its first tick');
  assert.equal(tempo.midi([CLOCK_START], at), true);
  assert.equal(tempo.read(at).beat, null, 'after Start, no beat until the first tick');
  at = tick(1, at);
  assert.equal(tempo.read(at - 20).beat, 0, 'the first tick after Start is the first beat');
  at = tick(48, at);
  assert.equal(tempo.read(at - 20).beat, 2, 'two beats later');
  assert.ok(Math.abs(tempo.read(at - 10).beat - (2 + 0.5 / 24)) < 1e-6, 'between ticks the beat moves on');
  tempo.midi([CLOCK_STOP], at);
  at = tick(24, at);
  const held = tempo.read(at);
  assert.equal(held.beat, 2, 'Stop holds the beat while the ticks go on');
  assert.equal(held.running, false);
  assert.ok(Math.abs(held.bpm - 125) < 0.01, 'and the BPM follows them');
  tempo.midi([CLOCK_CONTINUE], at);
  at = tick(12, at);
  assert.equal(tempo.read(at - 20).beat, 2 + 12 / 24, 'Continue goes on from there');
  tempo.midi([CLOCK_START], at);
  at = tick(1, at);
  assert.equal(tempo.read(at - 20).beat, 0, 'Start begins again');
  assert.equal(tempo.midi([0x90, 60, 100], at), false, 'other messages are not the clock’s');
  assert.equal(tempo.midi([0xfe], at), false, 'active sensing is not the clock’s');
});

test('two seconds without a tick go back to the set or the own tempo', () => {
  const rows = [
    { name: 'own tempo known', own: 128, set: null, expected: { source: 'own', bpm: 128 } },
    { name: 'no own tempo', own: 0, set: null, expected: { source: 'own', bpm: 0 } },
    { name: 'a set tempo', own: 128, set: '90', expected: { source: 'set', bpm: 90 } },
  ];
  for (const row of rows) {
    const tempo = new TempoModel();
    tempo.setOwnBpm(row.own);
    if (row.set) tempo.setBpm(row.set, 0);
    const last = sendClock(tempo, { bpm: 174, from: 0, seconds: 2, late: (at) => at }) - 60000 / (174 * 24);
    tempo.midi([CLOCK_STOP], last + 5);
    assert.equal(tempo.read(last + CLOCK_TIMEOUT_MS).source, 'clock', `${row.name}: still the clock`);
    const after = tempo.read(last + CLOCK_TIMEOUT_MS + 1);
    assert.deepEqual({ source: after.source, bpm: after.bpm }, row.expected, row.name);
    // A clock that comes back starts afresh, at its own tempo.
    const back = sendClock(tempo, { bpm: 100, from: last + 5000, seconds: 1, late: (at) => at });
    assert.ok(Math.abs(tempo.read(back).bpm - 100) < 0.01, `${row.name}: ${tempo.read(back).bpm}`);
    assert.equal(tempo.read(back - 1).beat >= 0, true);
  }
  // A sequencer that comes back stopped sends Stop, then its clock: the beat holds.
  const tempo = new TempoModel();
  const last = sendClock(tempo, { bpm: 120, from: 0, seconds: 1, late: (at) => at });
  tempo.midi([CLOCK_STOP], last + 3000);
  const again = sendClock(tempo, { bpm: 120, from: last + 3010, seconds: 1, late: (at) => at });
  assert.deepEqual({ ...tempo.read(again), bpm: Math.round(tempo.read(again).bpm) },
    { source: 'clock', bpm: 120, beat: null, running: false });
});

test('bpm: takes numbers from 40 to 240 and nothing else', () => {
  const rows = [
    ['40', 40], ['240', 240], ['120.5', 120.5], [' 99 ', 99],
    ['39.9', null], ['240.1', null], ['0', null], ['-120', null], ['', null], ['abc', null],
    ['1e2', null], ['120bpm', null], ['NaN', null], ['Infinity', null], [null, null],
  ];
  for (const [text, expected] of rows) assert.equal(parseBpm(text), expected, `bpm:${text}`);
  const tempo = new TempoModel();
  tempo.setOwnBpm(124);
  assert.equal(tempo.setBpm('300', 0), false);
  assert.equal(tempo.read(0).source, 'own', 'a refused tempo changes nothing');
  assert.equal(tempo.setBpm('150', 0), true);
  assert.deepEqual(tempo.read(1000), { source: 'set', bpm: 150, beat: 2.5, running: true });
  tempo.setBpm('60', 1000);
  assert.equal(tempo.read(2000).beat, 3.5, 'a new tempo goes on from the beat reached');
  tempo.useOwn();
  assert.equal(tempo.read(2000).source, 'own');
});

test('tap tempo follows the last taps and puts a beat on each tap', () => {
  const rows = [
    { name: 'one tap sets nothing', taps: [0], expected: { source: 'own', bpm: 124 } },
    { name: 'two taps half a second apart', taps: [0, 500], expected: { source: 'set', bpm: 120 } },
    { name: 'the last four intervals count', taps: [0, 1000, 1500, 2000, 2500, 3000], expected: { source: 'set', bpm: 120 } },
    { name: 'uneven taps average out', taps: [0, 330, 700, 1020, 1380], expected: { source: 'set', bpm: 60000 / 345 } },
    { name: 'a pause starts a new count', taps: [0, 400, 3000, 3600], expected: { source: 'set', bpm: 100 } },
    { name: 'too fast is held at 240', taps: [0, 100, 200], expected: { source: 'set', bpm: 240 } },
    { name: 'too slow is held at 40', taps: [0, 1900, 3800], expected: { source: 'set', bpm: 40 } },
  ];
  for (const row of rows) {
    const tempo = new TempoModel();
    tempo.setOwnBpm(124);
    for (const at of row.taps) assert.equal(tempo.tap(at), true);
    const last = row.taps[row.taps.length - 1];
    const read = tempo.read(last);
    assert.deepEqual({ source: read.source, bpm: read.bpm }, row.expected, row.name);
    if (read.source === 'set') assert.equal(read.beat, Math.round(read.beat), `${row.name}: a beat on the tap`);
  }
});

test('the console shows the tempo and where it comes from', () => {
  assert.equal(describeTempo({ source: 'own', bpm: 0 }), '— BPM · own');
  assert.equal(describeTempo({ source: 'own', bpm: 128 }), '128.0 BPM · own');
  assert.equal(describeTempo({ source: 'clock', bpm: 173.96 }), '174.0 BPM · MIDI clock');
  assert.equal(describeTempo({ source: 'set', bpm: 90.25 }), '90.3 BPM · OSC/tap');
});
