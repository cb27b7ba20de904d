// Puts the bundled console on stage for the frame pacing benchmark, as a
// performer would: the first start's tour closed, MIDI connected, then the
// projector opened, on the scene the projector page shows of itself (the
// first), so that both sides of the benchmark draw the same scene.
window.addEventListener('load', function () {
  function start() {
    if (!window.show || !window.KLVNativeBridge) {
      setTimeout(start, 100);
      return;
    }
    if (!document.getElementById('tour').hidden) document.getElementById('tour-close').click();
    window.show.connectMidi()
      .then(function () { return window.KLVNativeBridge.openProjector(); })
      .then(function () { window.show.act('scene:' + window.ZAROzorere.SCENES[0].name); });
  }
  start();
});
