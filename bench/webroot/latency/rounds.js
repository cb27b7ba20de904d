// The rounds of the latency pages: the page notes each arrival with
// note(...values), ending in performance.now(), and when the driver ends a
// round with the remote action "round:N" it hands the round's arrivals over
// in one remote state, with the page's clock. Nothing is sent while the
// arrivals come in. Other remote actions go to `onAction`.
const CLOCK_SAMPLES = 15;

// The page's clock: what to add to performance.now() for the wall clock,
// and the step of performance.now(), which may count whole milliseconds.
// The moment Date.now() steps to the next millisecond is that millisecond
// exactly; performance.now() read at once gives the offset to within its
// own step.
function pageClock() {
  const offsets = [];
  let step = Infinity;
  for (let i = 0; i < CLOCK_SAMPLES; i++) {
    const before = Date.now();
    let wall = before;
    let last = performance.now();
    while (wall === before) {
      wall = Date.now();
      const now = performance.now();
      if (now > last) step = Math.min(step, now - last);
      last = now;
    }
    offsets.push(wall - performance.now());
  }
  offsets.sort((a, b) => a - b);
  return { offset: offsets[Math.floor(CLOCK_SAMPLES / 2)], step: step };
}

function latencyRounds(bridge, onAction) {
  let arrivals = [];
  window.__klvRemoteAction = (action) => {
    if (!action.startsWith('round:')) {
      if (onAction) onAction(action);
      return;
    }
    const taken = arrivals;
    arrivals = [];
    bridge.pushRemoteState({ round: Number(action.slice(6)), clock: pageClock(), arrivals: taken });
  };
  return (...values) => { arrivals.push(...values); };
}
