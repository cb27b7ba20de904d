// The console page's local storage, kept in the vault. The engine keeps local
// storage per origin, and the host's origin names whichever loopback port was
// free at launch, so the vault's record is what carries the working show, the
// MIDI mappings and the tour flag from one launch to the next.
//
// The host calls this function at document start with its origin, an id of
// this launch and the vault's record as [key, value] pairs (null when the
// vault has none yet: then the page's own storage stands and goes to the vault).
(function (origin, launch, vaultItems) {
  'use strict';

  if (window.location.origin !== origin) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.klvStorage;
  var storage = null;
  try {
    storage = window.localStorage;
  } catch (ignored) {
    // Storage switched off: there is nothing to keep.
  }
  if (!handler || !storage) return;

  // Holds the launch that seeded this origin's storage; never reported.
  var launchKey = '__klvStorageLaunch';
  var proto = Storage.prototype;
  var setItem = proto.setItem;
  var getItem = proto.getItem;
  var removeItem = proto.removeItem;
  var clear = proto.clear;
  var keyAt = proto.key;

  function report(change) {
    try {
      handler.postMessage(JSON.stringify(change));
    } catch (ignored) {
      // The page goes on with its own storage.
    }
  }

  // [key, value] pairs rather than an object, which would lose "__proto__".
  function pairs() {
    var result = [];
    for (var index = 0; index < storage.length; index++) {
      var key = keyAt.call(storage, index);
      if (key !== null && key !== launchKey) result.push([key, getItem.call(storage, key)]);
    }
    return result;
  }

  // Once per launch: a reload later in the same launch keeps what the page
  // stored since, which is newer than the launch's record.
  if (getItem.call(storage, launchKey) !== launch) {
    if (vaultItems) {
      clear.call(storage);
      vaultItems.forEach(function (item) {
        try {
          setItem.call(storage, item[0], item[1]);
        } catch (ignored) {
          // Over the engine's quota: the rest may still fit.
        }
      });
    } else {
      report({ op: 'snapshot', items: pairs() });
    }
    try {
      setItem.call(storage, launchKey, launch);
    } catch (ignored) {
      // Without the mark, a reload seeds again from the launch's record.
    }
  }

  proto.setItem = function (key, value) {
    setItem.apply(this, arguments);
    if (this !== storage) return;
    var name = String(key);
    if (name !== launchKey) report({ op: 'set', key: name, value: getItem.call(storage, name) });
  };
  proto.removeItem = function (key) {
    removeItem.apply(this, arguments);
    if (this !== storage) return;
    var name = String(key);
    if (name !== launchKey) report({ op: 'remove', key: name });
  };
  proto.clear = function () {
    clear.apply(this, arguments);
    if (this !== storage) return;
    setItem.call(storage, launchKey, launch);
    report({ op: 'clear' });
  };
  // Writes that bypass the methods (localStorage.name = value) reach the
  // vault with the page's last snapshot.
  window.addEventListener('pagehide', function () {
    report({ op: 'snapshot', items: pairs() });
  });
})
