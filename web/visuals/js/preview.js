// The console's preview beside an open projector. The audience sees the
// projector; the performer needs the preview to follow the look. Each redraw
// of the console costs a composite of its whole page, which without a GPU
// takes the processor from the projector, so while the projector reports its
// frames the preview is redrawn only when the look changes (a scene, the
// colours, the intensity, a blackout), in the frame it changes. When the
// projector goes quiet (closed, hidden) the preview runs in full again.

// The projector reports twice a second; three missed reports and it is gone.
const PROJECTOR_QUIET_MS = 1500;
// A rate this far below the best the projector reached is a drop, which
// lasts until the rate is back near the best: a rate that wavers at the edge
// does not turn the warning on and off.
const DROP_BELOW = 0.85;
const RECOVERED_AT = 0.95;

// The parts of a look that the performer changes; the rest moves by itself.
function lookKey(look) {
  return [look.scene, ...look.colorA, ...look.colorB, look.intensity, look.blackout].join(' ');
}

export class PreviewPacing {
  constructor() {
    this.heardAt = -Infinity;
    this.fps = 0;
    this.bestFps = 0;
    this.dropped = false;
    this.drawnKey = '';
  }

  // A frame rate reading { fps } from the projector, at `now` (ms).
  projectorReported(reading, now) {
    if (!this.projectorLive(now)) this.bestFps = 0;
    this.heardAt = now;
    this.fps = reading.fps;
    this.bestFps = Math.max(this.bestFps, reading.fps);
    if (reading.fps < this.bestFps * DROP_BELOW) this.dropped = true;
    else if (reading.fps >= this.bestFps * RECOVERED_AT) this.dropped = false;
  }

  projectorLive(now) {
    return now - this.heardAt < PROJECTOR_QUIET_MS;
  }

  // Whether the preview draws `look` at `now`; a true answer counts it as drawn.
  due(look, now) {
    const key = lookKey(look);
    if (key === this.drawnKey && this.projectorLive(now)) return false;
    this.drawnKey = key;
    return true;
  }

  // What the performer reads: null while no projector reports, else its
  // rate and whether it has dropped well below the best it reached.
  projectorRate(now) {
    if (!this.projectorLive(now)) return null;
    return { fps: this.fps, dropped: this.dropped };
  }
}
