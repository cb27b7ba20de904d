// A test page's report: every observation goes out through the remote state,
// which the test reads from the loopback server. run(steps) runs the page's
// async steps and marks the report done after them, or records why they
// failed.
function reportTo(report) {
  function publish() { window.KLVNativeBridge.pushRemoteState(report); }
  function run(steps) {
    steps()
      .then(function () { report.done = true; publish(); })
      .catch(function (error) { report.failure = String(error && error.stack || error); publish(); });
  }
  return { publish: publish, run: run };
}
