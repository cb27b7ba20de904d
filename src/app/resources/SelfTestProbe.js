(function () {
  var ready = !!(window.show && window.renderer && window.ZAROzorere && window.KLV_NATIVE_APP &&
                 navigator.requestMIDIAccess && window.KLVNativeBridge);
  var scenes = 0;
  if (window.ZAROzorere && Array.isArray(window.ZAROzorere.SCENES) && window.ZAROzorere.SCENES.length > 0) {
    scenes = window.ZAROzorere.SCENES.length;
  } else {
    var sceneList = document.getElementById('scenes');
    scenes = sceneList ? sceneList.querySelectorAll('button').length : 0;
  }
  var gpu = window.KLVGpuScenes && Array.isArray(window.KLVGpuScenes.SHADER_SCENES)
    ? window.KLVGpuScenes.SHADER_SCENES.length : 0;
  var jam = window.KLVShow && Array.isArray(window.KLVShow.JAM_RECIPES) ? window.KLVShow.JAM_RECIPES.length : 0;
  return {
    ready: ready,
    scenes: scenes,
    gpuScenesCount: gpu,
    jamRecipesCount: jam,
    midiPolyfill: typeof navigator.requestMIDIAccess === 'function',
    nativeFlag: !!window.KLV_NATIVE_APP,
    nativeVersion: (window.KLV_NATIVE_APP && window.KLV_NATIVE_APP.version) || '',
    projectName: (window.show && window.show.state && window.show.state.projectName) || ''
  };
})()
