import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { BRIDGE_FUNCTIONS, USER_SCRIPT, methodsNamedByPage, refusedByHost } from './injected-bridge.mjs';

const ROOT = new URL('../../', import.meta.url);
const read = (path) => readFileSync(new URL(path, ROOT), 'utf8');

// Debian's jsdom sits in /usr/share/nodejs, which the test's NODE_PATH names
// for Node builds that do not look there themselves.
function loadJsdom() {
  try {
    return createRequire(import.meta.url)('jsdom');
  } catch {
    return null;
  }
}
const jsdom = loadJsdom();
const missing = 'jsdom is not found (Debian package node-jsdom; NODE_PATH=/usr/share/nodejs)';
// Where every test must run (KLV_REQUIRE_ALL, as in CI), a missing jsdom fails.
if (!jsdom && !['', '0', undefined].includes(process.env.KLV_REQUIRE_ALL)) {
  throw new Error(`KLV_REQUIRE_ALL is set, cannot skip: ${missing}`);
}
const skip = jsdom ? false : missing;

// Node's timers, kept: jsdom's own timers run on them.
const nodeTimers = { setTimeout, setInterval, clearTimeout, clearInterval };

// The page's globals that the console's modules use, taken from the window.
// The timers the console starts are recorded, so that leaving the page stops
// its loops. Answers the function that leaves.
function enterPage(page) {
  const started = [];
  const recorded = (start) => (...args) => {
    const handle = start(...args);
    started.push(handle);
    return handle;
  };
  const globals = {
    window: page,
    document: page.document,
    localStorage: page.localStorage,
    navigator: page.navigator,
    Node: page.Node,
    CSS: page.CSS || { escape: (text) => text },
    BroadcastChannel: page.BroadcastChannel,
    requestAnimationFrame: page.requestAnimationFrame.bind(page),
    setTimeout: recorded(nodeTimers.setTimeout),
    setInterval: recorded(nodeTimers.setInterval),
  };
  for (const [name, value] of Object.entries(globals)) {
    Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  }
  return () => {
    page.close();
    for (const handle of started) nodeTimers.clearInterval(handle);
  };
}
let launches = 0;

// Loads the console page into a DOM with the injected bridge of a host that
// answers `answered` (its replies: `replies[method]` or an empty result, or
// the host's error for any other name) and lists `listed` in
// KLV_NATIVE_APP.methods when given (null: an older host's missing list).
// `messages` keeps each message posted.
async function launchConsole({ answered, listed, replies = {} }) {
  const virtualConsole = new jsdom.VirtualConsole();
  const dom = new jsdom.JSDOM(read('web/visuals.html').replace(/<script[^>]*><\/script>/g, ''), {
    url: 'http://127.0.0.1/visuals.html?notour=1', pretendToBeVisual: true, runScripts: 'outside-only', virtualConsole,
  });
  const page = dom.window;
  const posted = [];
  const messages = [];
  let outstanding = 0;
  page.webkit = { messageHandlers: { klvVarar: { postMessage(text) {
    const message = JSON.parse(text);
    posted.push(message.method);
    messages.push(message);
    if (message.id < 1) return;
    const known = answered.includes(message.method);
    outstanding += 1;
    page.setTimeout(() => {
      outstanding -= 1;
      page.__klvBridgeResolve(message.id, known ? replies[message.method] || {} : null,
        known ? null : { message: `Unknown method: ${message.method}` });
    }, 1);
  } } } };
  // Settled: no request waits for its reply over a few turns, as one reply
  // may lead to the next request.
  const settle = async () => {
    for (let quiet = 0, turns = 0; quiet < 3 && turns < 500; turns += 1) {
      await new Promise((resolve) => page.setTimeout(resolve, 10));
      quiet = outstanding === 0 ? quiet + 1 : 0;
    }
  };
  page.eval(USER_SCRIPT);
  if (listed !== undefined) page.KLV_NATIVE_APP.methods = listed;
  const leave = enterPage(page);
  await import(`../../web/visuals/js/console.js?launch=${launches += 1}`);
  await settle();
  const errors = [...page.document.querySelectorAll('#notices .notice.error')].map((n) => n.textContent);
  return { page, posted, messages, errors, settle, close: leave };
}

const LINUX_HOST = ['getRigStatus', 'setOfflineMode', 'listVaultShows', 'saveVaultShow', 'pushRemoteState', 'saveMediaClip',
  'setArtNetConfig', 'getArtNetStatus', 'sendArtNetFrame', 'testArtNetFlash', 'getSacnConfig', 'setSacnConfig',
  'checkCloudCrate', 'pullCloudShow',
  'syncAudioVault', 'checkAppUpdate', 'discoverLightingNodes'];

test('a host that lists what it answers launches the console without one error', { skip }, async () => {
  const { page, posted, errors, settle, close } = await launchConsole({ answered: LINUX_HOST, listed: LINUX_HOST });
  try {
    assert.deepEqual(errors, []);
    assert.deepEqual(posted.filter((method) => !LINUX_HOST.includes(method)), []);
    assert.ok(posted.includes('getRigStatus') && posted.includes('listVaultShows'), posted.join());
    const greyed = [...page.document.querySelectorAll('[data-host-methods]')].filter((c) => c.disabled).map((c) => c.id);
    assert.deepEqual(greyed, ['projector-btn', 'export-klvshow', 'import-klvshow', 'mic-input', 'projector-open-btn',
      'projector-close-btn', 'lan-toggle', 'osc-enabled', 'osc-apply']);
    assert.equal(page.document.getElementById('projector-btn').title, 'Not available in this host');
    page.document.getElementById('projector-open-btn').click();
    await settle();
    assert.ok(!posted.includes('openProjector'));
  } finally {
    close();
  }
});

test('an older host without a method list is asked everything, and its gaps show', { skip }, async () => {
  const { posted, errors, close } = await launchConsole({ answered: LINUX_HOST, listed: null });
  try {
    assert.ok(posted.includes('getDisplays') && posted.includes('getLanRemoteStatus'), posted.join());
    assert.ok(errors.some((text) => text.includes('Unknown method: getDisplays')), errors.join());
  } finally {
    close();
  }
});

test('a host that gains the projector methods gets them called from the same controls', { skip }, async () => {
  const { page, posted, errors, settle, close } = await launchConsole({ answered: BRIDGE_FUNCTIONS, listed: BRIDGE_FUNCTIONS });
  try {
    assert.deepEqual(errors, []);
    assert.ok(posted.includes('getDisplays') && posted.includes('getLanRemoteStatus') && posted.includes('getAudioInputs'));
    assert.deepEqual([...page.document.querySelectorAll('[data-host-methods]:disabled')].map((c) => c.id), []);
    page.document.getElementById('projector-open-btn').click();
    await settle();
    assert.ok(posted.includes('openProjector'));
  } finally {
    close();
  }
});

// Replies that lead the console on to its next call: a display to choose, a
// show in the crate to pull, lighting output that is on.
const LIGHTING = { enabled: true, host: '127.0.0.1', universe: 0, startChannel: 1, mode: 'wash4', masterDimmer: 0.85 };
const LEADING_REPLIES = {
  getDisplays: { displays: [{ id: 2, name: 'HDMI-1', width: 1920, height: 1080 }] },
  checkCloudCrate: { shows: [{ id: 'tunnel', title: 'Tunnel' }] },
  getArtNetStatus: LIGHTING,
  setArtNetConfig: LIGHTING,
  syncAudioVault: { cached: 1, total: 1 },
  discoverLightingNodes: { nodes: [{ protocol: 'artnet', ip: '10.0.0.2', shortName: 'Node', universes: [1], mac: '' }] },
};

test('every call the console makes posts params of the shape the host\'s method takes', { skip }, async () => {
  const { page, posted, messages, settle, close } = await launchConsole({
    answered: BRIDGE_FUNCTIONS, listed: BRIDGE_FUNCTIONS, replies: LEADING_REPLIES,
  });
  try {
    const doc = page.document;
    for (const id of ['projector-open-btn', 'projector-close-btn', 'save-show-btn', 'export-klvshow', 'import-klvshow',
      'artnet-flash', 'artnet-find', 'crate-check-btn', 'sync-audio-btn', 'update-check-btn']) doc.getElementById(id).click();
    for (const id of ['offline-toggle', 'lan-toggle']) {
      doc.getElementById(id).checked = true;
      doc.getElementById(id).dispatchEvent(new page.Event('change'));
    }
    doc.getElementById('artnet-form').dispatchEvent(new page.Event('submit', { cancelable: true }));
    doc.getElementById('osc-form').dispatchEvent(new page.Event('submit', { cancelable: true }));
    await settle();
    for (const button of doc.querySelectorAll('#display-list button, #crate-list button, #artnet-nodes button')) button.click();
    // Lighting frames follow the animation loop once the output is on.
    for (let turns = 0; !posted.includes('sendArtNetFrame') && turns < 100; turns += 1) await settle();
    await settle();

    // The node found fills the lighting form.
    assert.deepEqual([doc.getElementById('artnet-host').value, doc.getElementById('artnet-universe').value], ['10.0.0.2', '1']);
    assert.deepEqual(methodsNamedByPage().filter((method) => !posted.includes(method)), [], 'methods the console never called');
    assert.deepEqual(messages.map(refusedByHost).filter(Boolean), []);
  } finally {
    close();
  }
});

test('choosing sACN alone switches Art-Net off, sACN on, and the frames follow', { skip }, async () => {
  const sacnOff = { enabled: false, universe: 1, priority: 100, host: '', sourceName: 'KLV Varar', ttl: 1 };
  const replies = {
    getArtNetStatus: { ...LIGHTING, enabled: false },
    setArtNetConfig: { ...LIGHTING, enabled: false },
    getSacnConfig: sacnOff,
    setSacnConfig: { ...sacnOff, enabled: true, universe: 9 },
  };
  const { page, posted, messages, settle, close } = await launchConsole({
    answered: BRIDGE_FUNCTIONS, listed: BRIDGE_FUNCTIONS, replies,
  });
  try {
    const doc = page.document;
    await settle();
    assert.ok(!posted.includes('sendArtNetFrame'), 'both outputs off: no frames');
    assert.equal(doc.getElementById('sacn-source-name').value, 'KLV Varar', 'filled from getSacnConfig');
    doc.getElementById('artnet-enabled').checked = true;
    doc.getElementById('light-protocol').value = 'sacn';
    doc.getElementById('sacn-universe').value = '9';
    doc.getElementById('artnet-form').dispatchEvent(new page.Event('submit', { cancelable: true }));
    await settle();
    const sent = (method) => messages.filter((m) => m.method === method).at(-1)?.params;
    assert.deepEqual(sent('setSacnConfig'), { enabled: true, universe: 9, priority: 100, host: '', sourceName: 'KLV Varar' });
    assert.equal(sent('setArtNetConfig').enabled, false);
    for (let turns = 0; !posted.includes('sendArtNetFrame') && turns < 100; turns += 1) await settle();
    assert.ok(posted.includes('sendArtNetFrame'), 'sACN alone carries the frames');
    assert.equal(doc.getElementById('chip-lights').textContent, 'Lights on');
  } finally {
    close();
  }
});

test('a list of audio inputs the host pushes replaces the Audio panel\'s, the chosen input staying chosen', { skip }, async () => {
  const desk = { id: 'desk', uid: 'desk', name: 'Desk', channels: 2, isDefault: true };
  const usb = { id: 'usb', uid: 'usb', name: 'USB-Interface', channels: 2, isDefault: false };
  const reply = (devices) => ({ devices, inputs: devices, count: devices.length });
  const { page, posted, close } = await launchConsole({
    answered: BRIDGE_FUNCTIONS, listed: BRIDGE_FUNCTIONS, replies: { getAudioInputs: reply([desk]) },
  });
  try {
    const inputs = page.document.getElementById('mic-input');
    const shown = () => [...inputs.options].map((option) => option.textContent);
    assert.deepEqual(shown(), ['Default input', 'Desk (default)']);
    inputs.value = 'Desk';
    const asked = posted.filter((method) => method === 'getAudioInputs').length;

    page.__klvAudioInputsChanged(reply([desk, usb]));
    assert.deepEqual(shown(), ['Default input', 'Desk (default)', 'USB-Interface']);
    assert.equal(inputs.value, 'Desk');
    page.__klvAudioInputsChanged(reply([]));
    assert.deepEqual(shown(), ['Default input']);
    assert.equal(inputs.value, '');
    assert.equal(posted.filter((method) => method === 'getAudioInputs').length, asked);
  } finally {
    close();
  }
});
