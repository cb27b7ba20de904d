// Paces a stream of frames to a fixed rate whatever rate the caller ticks at:
// the animation loop ticks at the display's refresh rate, or from a timer
// while the window is hidden, but the receiver drops every frame that comes
// sooner than its interval after the last one it took.

// Frame times wobble by a fraction of a millisecond; a tick this close before
// the interval is over still sends, or a 60 Hz display would send only every
// third frame.
const EARLY_MS = 1;

export class FramePacer {
  constructor(perSecond) {
    this.intervalMs = 1000 / perSecond;
    this.lastAt = -Infinity;
  }

  // Whether a frame goes out at `now` (ms). `urgent` sends at once (the first
  // blackout frame must not wait) and the interval counts from there.
  due(now, { urgent = false } = {}) {
    if (!urgent && now - this.lastAt < this.intervalMs - EARLY_MS) return false;
    this.lastAt = now;
    return true;
  }
}
