import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BeatDetector, bandLevel, computeBands, smoothBands } from '../../web/visuals/js/audio-bands.js';

const SAMPLE_RATE = 48000;
const FFT_SIZE = 2048;
const BIN_HZ = SAMPLE_RATE / FFT_SIZE;

// A spectrum of FFT_SIZE / 2 byte bins, `value` wherever fromHz <= f < toHz.
function spectrumWith(ranges, length = FFT_SIZE / 2) {
  const bins = new Uint8Array(length);
  for (const [fromHz, toHz, value] of ranges) {
    for (let i = 0; i < length; i += 1) if (i * BIN_HZ >= fromHz && i * BIN_HZ < toHz) bins[i] = value;
  }
  return bins;
}

test('band levels follow the energy in each frequency range', () => {
  const rows = [
    { name: 'silence', spectrum: spectrumWith([]), expected: { bass: 0, mid: 0, high: 0 } },
    { name: 'kick drum only', spectrum: spectrumWith([[20, 250, 255]]), expected: { bass: 1, mid: 0, high: 0 } },
    { name: 'vocal range only', spectrum: spectrumWith([[250, 2000, 255]]), expected: { bass: 0, mid: 1, high: 0 } },
    { name: 'cymbals only', spectrum: spectrumWith([[2000, 12000, 255]]), expected: { bass: 0, mid: 0, high: 1 } },
    { name: 'half level everywhere', spectrum: spectrumWith([[0, 24000, 51]]), expected: { bass: 0.2, mid: 0.2, high: 0.2 } },
  ];
  for (const row of rows) {
    const bands = computeBands(row.spectrum, SAMPLE_RATE, FFT_SIZE);
    for (const band of ['bass', 'mid', 'high']) {
      // The band edges fall between bins, so a bin may straddle two bands.
      assert.ok(Math.abs(bands[band] - row.expected[band]) < 0.07, `${row.name}: ${band} is ${bands[band]}`);
    }
  }
});

test('the DC bin, bad values and short spectra do not disturb the levels', () => {
  const dcOnly = new Uint8Array(FFT_SIZE / 2);
  dcOnly[0] = 255;
  assert.equal(computeBands(dcOnly, SAMPLE_RATE, FFT_SIZE).bass, 0);

  const noisy = [Number.NaN, 300, -20, ...new Array(FFT_SIZE / 2 - 3).fill(0)];
  const level = bandLevel(noisy, SAMPLE_RATE, FFT_SIZE, 20, 250);
  assert.ok(level > 0 && level <= 1, `level ${level}`);

  // A small analyser whose spectrum stops below the high band's top edge.
  const short = spectrumWith([[0, 24000, 255]], 300);
  assert.equal(computeBands(short, SAMPLE_RATE, FFT_SIZE).high, 1);

  assert.deepEqual(computeBands(new Uint8Array(8), 0, FFT_SIZE), { bass: 0, mid: 0, high: 0 });
  assert.equal(computeBands(spectrumWith([[20, 250, 200]]), SAMPLE_RATE, FFT_SIZE, 4).bass, 1);
});

test('smoothing rises quickly and falls slowly', () => {
  const rise = smoothBands({ bass: 0, mid: 0, high: 0 }, { bass: 1, mid: 1, high: 1 }, 16);
  const fall = smoothBands({ bass: 1, mid: 1, high: 1 }, { bass: 0, mid: 0, high: 0 }, 16);
  assert.ok(rise.bass > 0.35, `rise ${rise.bass}`);
  assert.ok(fall.bass > 0.9, `fall ${fall.bass}`);
  assert.deepEqual(smoothBands(undefined, { bass: Number.NaN }, 16), { bass: 0, mid: 0, high: 0 });
});

// Bass levels at 60 frames a second: `pulse(t)` tells whether a kick sounds.
function feed(detector, durationMs, pulse) {
  const beats = [];
  for (let t = 0; t < durationMs; t += 1000 / 60) {
    if (detector.update(pulse(t) ? 0.9 : 0.1, t)) beats.push(t);
  }
  return beats;
}

test('beats are found in a kick pattern and give its tempo', () => {
  const detector = new BeatDetector();
  const beats = feed(detector, 6000, (t) => t % 500 < 70);
  assert.ok(beats.length >= 11 && beats.length <= 12, `${beats.length} beats`);
  assert.ok(Math.abs(detector.bpm() - 120) <= 4, `bpm ${detector.bpm()}`);
});

test('a held note, silence and a too-fast roll do not count as a beat each', () => {
  assert.equal(feed(new BeatDetector(), 4000, (t) => t > 1000).length, 1);
  assert.equal(feed(new BeatDetector(), 4000, () => false).length, 0);
  // Pulses 100 ms apart: only those at least 280 ms after the last beat count.
  const roll = feed(new BeatDetector(), 3000, (t) => t % 100 < 40);
  assert.ok(roll.length <= 11, `${roll.length} beats`);
  for (let i = 1; i < roll.length; i += 1) assert.ok(roll[i] - roll[i - 1] >= 280);
});
