(function () {
  'use strict';

  // Bootstrap: the page learns that it runs inside the desktop host.
  // `methods` names the bridge methods this host answers; the others reject
  // with "Unknown method".
  window.KLV_NATIVE_APP = {
    platform: 'linux',
    version: __KLV_APP_VERSION__,
    methods: Object.freeze(__KLV_BRIDGE_METHODS__)
  };

  // Bridge: requests carry a number that the host's reply names again.
  var nextId = 1;
  var pending = new Map();

  window.__klvBridgeResolve = function (id, result, err) {
    var entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (err) {
      entry.reject(new Error((err && err.message) || 'Bridge error'));
    } else {
      entry.resolve(result);
    }
  };

  // The message goes as JSON text: the engine hands a string to the host
  // more cheaply than an object, which the host would have to encode again.
  function post(message) {
    window.webkit.messageHandlers.klvVarar.postMessage(JSON.stringify(message));
  }

  // Params nested deeper than the host reads may be lost by the web engine on
  // their way, which would leave the promise pending for ever: they are
  // refused here at once. `depth` counts params itself as 1.
  var maxDepth = __KLV_MAX_JSON_DEPTH__;
  var tooDeep = 'Bridge message nested too deeply';
  function nestedTooDeep(params) {
    var stack = [[params, 1]];
    while (stack.length) {
      var top = stack.pop();
      var value = top[0];
      if (value === null || typeof value !== 'object') continue;
      if (top[1] >= maxDepth) return true;
      for (var key in value) {
        if (Object.prototype.hasOwnProperty.call(value, key)) stack.push([value[key], top[1] + 1]);
      }
    }
    return false;
  }

  function call(method, params) {
    var id = nextId++;
    return new Promise(function (resolve, reject) {
      if (nestedTooDeep(params)) {
        reject(new Error(tooDeep));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post({ id: id, method: method, params: params == null ? {} : params });
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  function fireAndForget(method, params) {
    if (nestedTooDeep(params)) return Promise.reject(new Error(tooDeep));
    try {
      post({ id: 0, method: method, params: params == null ? {} : params });
      return Promise.resolve({ ok: true });
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  // One function per method of the host's method table.
  window.KLVNativeBridge = __KLV_BRIDGE_OBJECT__;

  // Web MIDI: the host's MIDI inputs, fed by __klvMidiSetInputs and __klvMidiReceive.
  var inputNames = __KLV_MIDI_INPUT_NAMES__;
  var inputsMap = new Map();
  var accessObj = { inputs: inputsMap, outputs: new Map(), onstatechange: null, sysexEnabled: false };

  function rebuildInputs(names) {
    inputNames = Array.isArray(names) ? names.slice() : [];
    // A handler survives a rebuild only when its input keeps position and name.
    var handlers = new Map();
    inputsMap.forEach(function (input, key) { handlers.set(key, input.onmidimessage); });
    inputsMap.clear();
    inputNames.forEach(function (name, idx) {
      var key = 'coremidi-' + idx + '-' + name;
      inputsMap.set(key, {
        id: key,
        name: name,
        manufacturer: 'CoreMIDI',
        type: 'input',
        state: 'connected',
        connection: 'open',
        onmidimessage: handlers.has(key) ? handlers.get(key) : null
      });
    });
  }

  rebuildInputs(inputNames);

  window.__klvMidiSetInputs = function (names) {
    rebuildInputs(names);
    if (typeof accessObj.onstatechange === 'function') {
      try {
        accessObj.onstatechange({ port: null });
      } catch (ignored) {
        // A page handler's failure must not stop the host's update.
      }
    }
  };

  window.__klvMidiReceive = function (bytes) {
    if (!Array.isArray(bytes) || bytes.length === 0) return;
    var message = { data: new Uint8Array(bytes), timeStamp: performance.now() };
    inputsMap.forEach(function (input) {
      if (typeof input.onmidimessage !== 'function') return;
      try {
        input.onmidimessage({ data: message.data, timeStamp: message.timeStamp });
      } catch (ignored) {
        // One input's failing handler must not starve the others.
      }
    });
  };

  navigator.requestMIDIAccess = function () {
    return Promise.resolve(accessObj);
  };
})();
