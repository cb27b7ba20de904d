// Turns analyser spectra into the three band levels that drive the scenes,
// the lights and jam mode. Pure: the audio graph lives in audio-engine.js.

export const BAND_RANGES = Object.freeze({
  bass: Object.freeze([20, 250]),
  mid: Object.freeze([250, 2000]),
  high: Object.freeze([2000, 12000]),
});

export const SILENT_BANDS = Object.freeze({ bass: 0, mid: 0, high: 0 });

// Mean magnitude of the spectrum bins whose centre frequency lies in
// [fromHz, toHz), scaled to 0..1. `spectrum` holds byte magnitudes (0..255) of
// an analyser with `fftSize`, so bin i sits at i * sampleRate / fftSize Hz.
export function bandLevel(spectrum, sampleRate, fftSize, fromHz, toHz) {
  if (!spectrum || !spectrum.length || !(sampleRate > 0) || !(fftSize > 0)) return 0;
  const binHz = sampleRate / fftSize;
  // Bin 0 is the DC offset, never part of a band.
  const first = Math.max(1, Math.ceil(fromHz / binHz));
  const last = Math.min(spectrum.length, Math.ceil(toHz / binHz));
  if (last <= first) return 0;
  let sum = 0;
  for (let i = first; i < last; i += 1) {
    const v = Number(spectrum[i]);
    if (Number.isFinite(v)) sum += Math.min(255, Math.max(0, v));
  }
  return sum / ((last - first) * 255);
}

export function computeBands(spectrum, sampleRate, fftSize, gain = 1) {
  const g = Number.isFinite(gain) && gain > 0 ? gain : 1;
  const level = ([from, to]) => Math.min(1, bandLevel(spectrum, sampleRate, fftSize, from, to) * g);
  return { bass: level(BAND_RANGES.bass), mid: level(BAND_RANGES.mid), high: level(BAND_RANGES.high) };
}

// Follows rises within a frame or two and falls back over about a third of a
// second, so scenes pulse with the music instead of flickering with it.
export function smoothBands(previous, next, dtMs, { attackMs = 30, releaseMs = 320 } = {}) {
  const dt = Math.max(0, Number.isFinite(dtMs) ? dtMs : 0);
  const result = {};
  for (const band of ['bass', 'mid', 'high']) {
    const from = Number.isFinite(previous?.[band]) ? previous[band] : 0;
    const to = Number.isFinite(next?.[band]) ? next[band] : 0;
    const tau = to > from ? attackMs : releaseMs;
    const k = 1 - Math.exp(-dt / tau);
    result[band] = from + (to - from) * k;
  }
  return result;
}

// Finds beats in the bass level: a beat is a bass value clearly above its
// recent average, at least `minIntervalMs` after the previous beat.
export class BeatDetector {
  constructor({ ratio = 1.3, floor = 0.2, minIntervalMs = 280, averageMs = 1200 } = {}) {
    this.ratio = ratio;
    this.floor = floor;
    this.minIntervalMs = minIntervalMs;
    this.averageMs = averageMs;
    this.reset();
  }

  reset() {
    this.average = 0;
    this.lastTime = null;
    this.lastBeat = -Infinity;
    this.armed = true;
    this.intervals = [];
  }

  // Feeds one bass sample taken at `now` (ms); answers whether it is a beat.
  update(bass, now) {
    const level = Number.isFinite(bass) ? bass : 0;
    const dt = this.lastTime === null ? 16 : Math.max(0, now - this.lastTime);
    this.lastTime = now;
    const threshold = Math.max(this.floor, this.average * this.ratio);
    let beat = false;
    if (level > threshold && this.armed && now - this.lastBeat >= this.minIntervalMs) {
      beat = true;
      if (Number.isFinite(this.lastBeat)) {
        this.intervals.push(now - this.lastBeat);
        if (this.intervals.length > 8) this.intervals.shift();
      }
      this.lastBeat = now;
      this.armed = false;
    }
    // Re-arm once the level has dropped back, so one long note is one beat.
    if (level < threshold * 0.85) this.armed = true;
    const k = 1 - Math.exp(-dt / this.averageMs);
    this.average += (level - this.average) * k;
    return beat;
  }

  // Tempo from the median of the recent beat intervals; 0 until known.
  bpm() {
    if (this.intervals.length < 3) return 0;
    const sorted = [...this.intervals].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    return median > 0 ? Math.round(60000 / median) : 0;
  }
}
