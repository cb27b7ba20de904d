// The projector's frame rate as it draws: the projector page counts its own
// animation frames and reports twice a second, so that the console shows the
// performer a drop before the audience sees one.

export const REPORT_EVERY_MS = 500;

export class FrameMeter {
  constructor() {
    this.since = null;
    this.frames = 0;
  }

  // Counts the frame drawn at `now` (ms); once a report is due, answers
  // { fps } for the frames since the last one, else null.
  frame(now) {
    if (this.since === null) {
      this.since = now;
      return null;
    }
    this.frames += 1;
    const spanMs = now - this.since;
    if (spanMs < REPORT_EVERY_MS) return null;
    const reading = { fps: (this.frames * 1000) / spanMs };
    this.since = now;
    this.frames = 0;
    return reading;
  }
}
