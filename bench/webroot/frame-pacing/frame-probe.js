// The frame pacing benchmark's probe on the projector page: after a warm-up
// it notes the time of every animation frame for a set period, then sends
// the times, the page's size and what the page was doing to the benchmark's
// sink. window.KLV_FRAME_PROBE ({sink, warmUpMs, recordMs}) is written by the
// benchmark into the web root it serves.
(function () {
  const probe = window.KLV_FRAME_PROBE;
  const times = [];
  let startAt = null;
  let startedAt = 0;

  function send() {
    const screen = document.body;
    const report = {
      times,
      startedAt,
      endedAt: Date.now(),
      width: window.innerWidth,
      height: window.innerHeight,
      following: screen.classList.contains('following'),
      mode: window.renderer ? window.renderer.mode : null,
      status: document.getElementById('screen-status').textContent,
    };
    // A plain text body needs no preflight; the answer is not read.
    fetch(probe.sink, { method: 'POST', mode: 'no-cors', body: JSON.stringify(report) });
  }

  function step(now) {
    if (startAt === null) startAt = now + probe.warmUpMs;
    if (now < startAt) {
      requestAnimationFrame(step);
      return;
    }
    if (times.length === 0) startedAt = Date.now();
    times.push(now);
    if (now - startAt < probe.recordMs) requestAnimationFrame(step);
    else send();
  }
  requestAnimationFrame(step);
}());
