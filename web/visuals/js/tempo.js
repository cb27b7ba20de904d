// The console's tempo: its own (the detected or the song's BPM), an external
// MIDI clock, or one set by an action (`bpm:<n>` from OSC, `tap`). A live
// clock wins; a set tempo holds until the performer goes back to the own one.
// Pure: every call takes the time (ms) at which it happens.

export const CLOCK_TICKS_PER_BEAT = 24;
// A clock that sends no tick for this long has gone; the tempo falls back.
export const CLOCK_TIMEOUT_MS = 2000;
export const MIN_BPM = 40;
export const MAX_BPM = 240;

export const CLOCK_TICK = 0xf8;
export const CLOCK_START = 0xfa;
export const CLOCK_CONTINUE = 0xfb;
export const CLOCK_STOP = 0xfc;

const TEMPO_SOURCE_LABELS = Object.freeze({ own: 'own', clock: 'MIDI clock', set: 'OSC/tap' });

// Ticks reach the page in batches stamped when the batch arrives: never
// early, often up to a display frame late, now and then much later when the
// page was busy. The time per tick is therefore read off the lower edge of
// the (tick number, arrival) points of the last four seconds, which late
// ticks do not move, between the first and the third quarter of the window:
// at 120 and 174 BPM that stays within a fraction of a BPM of the sender.
const FIT_SPAN_MS = 4000;
const FIT_MIN_TICKS = 6;
const FIT_MAX_TICKS = 512;
// When the last beat's ticks keep coming this much faster or slower than the
// fit says, tick after tick, the sender changed its tempo and the older ticks
// no longer count. One late batch does not: the ticks after it catch up.
const CHANGE_TICKS = CLOCK_TICKS_PER_BEAT;
const CHANGE_RATIO = 0.1;
const CHANGE_PERSIST = CLOCK_TICKS_PER_BEAT;
const CHANGE_KEEP = 16;
// Taps further apart than this start a new count.
const TAP_GAP_MS = 2000;
const TAP_INTERVALS = 4;

// The clock's recent ticks as (tick number, arrival time) pairs, and the time
// per tick they give.
class TickFit {
  constructor() {
    this.clear();
  }

  clear() {
    this.ticks = [];
    this.slope = 0;
    this.drift = 0;
    this.driftDirection = 0;
  }

  add(count, at) {
    this.ticks.push([count, at]);
    while (this.ticks.length > FIT_MAX_TICKS || (this.ticks.length > FIT_MIN_TICKS && at - this.ticks[0][1] > FIT_SPAN_MS)) {
      this.ticks.shift();
    }
    this.slope = this.lowerSlope();
    if (this.ticks.length <= CHANGE_TICKS * 2 || this.slope === 0) return;
    const recent = this.ticks[this.ticks.length - 1 - CHANGE_TICKS];
    const off = ((at - recent[1]) / CHANGE_TICKS - this.slope) / this.slope;
    const direction = Math.abs(off) > CHANGE_RATIO ? Math.sign(off) : 0;
    this.drift = direction !== 0 && direction === this.driftDirection ? this.drift + 1 : Number(direction !== 0);
    this.driftDirection = direction;
    if (this.drift >= CHANGE_PERSIST) {
      this.ticks = this.ticks.slice(-CHANGE_KEEP);
      this.slope = this.lowerSlope();
      this.drift = 0;
    }
  }

  // Milliseconds per tick; 0 until enough ticks came.
  msPerTick() {
    return this.slope;
  }

  // The slope of the lower convex hull between the window's quarters.
  lowerSlope() {
    const n = this.ticks.length;
    if (n < FIT_MIN_TICKS) return 0;
    const hull = [];
    for (const point of this.ticks) {
      while (hull.length >= 2 && turn(hull[hull.length - 2], hull[hull.length - 1], point) <= 0) hull.pop();
      hull.push(point);
    }
    const first = this.ticks[0][0];
    const span = this.ticks[n - 1][0] - first;
    const from = first + span / 4;
    const to = first + (span * 3) / 4;
    const slope = (hullAt(hull, to) - hullAt(hull, from)) / (to - from);
    return slope > 0 ? slope : 0;
  }
}

// The hull's time at tick number x.
function hullAt(hull, x) {
  let edge = 1;
  while (edge < hull.length - 1 && hull[edge][0] < x) edge += 1;
  const [a, b] = [hull[edge - 1], hull[edge]];
  return a[1] + ((b[1] - a[1]) * (x - a[0])) / (b[0] - a[0]);
}

// Positive when a, b, c turn left (counter-clockwise).
function turn(a, b, c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The BPM of an action's text, or null when it is no number in range.
export function parseBpm(text) {
  const value = String(text ?? '').trim();
  if (!/^\d+(\.\d+)?$/.test(value)) return null;
  const bpm = Number(value);
  return bpm >= MIN_BPM && bpm <= MAX_BPM ? bpm : null;
}

export class TempoModel {
  constructor() {
    this.ownBpm = 0;
    this.fit = new TickFit();
    this.tickCount = 0;
    this.lastTickAt = -Infinity;
    this.lastMessageAt = -Infinity;
    // Ticks since the last Start, -1 before the first; counts only while the
    // transport runs. A clock without Start runs from its first tick.
    this.songTicks = -1;
    this.running = true;
    this.set = null;
    this.taps = [];
  }

  // The console's own tempo, 0 while it knows none.
  setOwnBpm(bpm) {
    this.ownBpm = Number.isFinite(bpm) && bpm > 0 ? bpm : 0;
  }

  // Takes one MIDI message; answers whether it was a clock message.
  midi(data, now) {
    const status = data && data.length === 1 ? data[0] : -1;
    if (![CLOCK_TICK, CLOCK_START, CLOCK_CONTINUE, CLOCK_STOP].includes(status)) return false;
    // After a silence the clock starts afresh, with the message that ends it:
    // a sequencer that comes back stopped stays stopped.
    if (now - this.lastMessageAt > CLOCK_TIMEOUT_MS) this.forgetClock();
    this.lastMessageAt = now;
    if (status === CLOCK_TICK) this.clockTick(now);
    else if (status === CLOCK_START) {
      this.songTicks = -1;
      this.running = true;
    } else if (status === CLOCK_CONTINUE) this.running = true;
    else this.running = false;
    return true;
  }

  clockTick(now) {
    this.lastTickAt = now;
    this.tickCount += 1;
    this.fit.add(this.tickCount, now);
    if (this.running) this.songTicks += 1;
  }

  forgetClock() {
    this.fit.clear();
    this.songTicks = -1;
    this.running = true;
  }

  clockLive(now) {
    return now - this.lastTickAt <= CLOCK_TIMEOUT_MS && this.fit.msPerTick() > 0;
  }

  // `bpm:<n>`: the tempo from now on, its beat going on where it was.
  setBpm(bpm, now) {
    const value = parseBpm(bpm);
    if (value === null) return false;
    this.set = { bpm: value, beat: this.set ? this.setBeat(now) : 0, at: now };
    return true;
  }

  // Tap tempo: from the second tap on, the mean of the last few intervals,
  // with a beat on the tap.
  tap(now) {
    if (this.taps.length && now - this.taps[this.taps.length - 1] > TAP_GAP_MS) this.taps = [];
    this.taps.push(now);
    if (this.taps.length > TAP_INTERVALS + 1) this.taps.shift();
    if (this.taps.length < 2) return true;
    const bpm = (60000 * (this.taps.length - 1)) / (now - this.taps[0]);
    const beat = this.set ? Math.round(this.setBeat(now)) : 0;
    this.set = { bpm: Math.min(MAX_BPM, Math.max(MIN_BPM, bpm)), beat, at: now };
    return true;
  }

  // Back to the own tempo after a set one.
  useOwn() {
    this.set = null;
    this.taps = [];
  }

  setBeat(now) {
    return this.set.beat + ((now - this.set.at) * this.set.bpm) / 60000;
  }

  // { source, bpm, beat }: beat is the beat position (0 on the clock's first
  // tick after Start), null for the own tempo, whose beats the music gives.
  read(now) {
    if (this.clockLive(now)) {
      const msPerTick = this.fit.msPerTick();
      let beat = null;
      if (this.songTicks >= 0) {
        const between = this.running ? Math.min(1, (now - this.lastTickAt) / msPerTick) : 0;
        beat = (this.songTicks + between) / CLOCK_TICKS_PER_BEAT;
      }
      return { source: 'clock', bpm: 60000 / (msPerTick * CLOCK_TICKS_PER_BEAT), beat, running: this.running };
    }
    if (this.set) return { source: 'set', bpm: this.set.bpm, beat: this.setBeat(now), running: true };
    return { source: 'own', bpm: this.ownBpm, beat: null, running: true };
  }
}

export function describeTempo({ source, bpm }) {
  const value = bpm > 0 ? `${bpm.toFixed(1)} BPM` : '— BPM';
  return `${value} · ${TEMPO_SOURCE_LABELS[source]}`;
}
