import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { hostAnswers, hostLacks, nativeCall, nativeSend } from '../../web/visuals/js/native.js';
import { NOT_IN_HOST, gateHostControls } from '../../web/visuals/js/ui/dom.js';
import { BRIDGE_FUNCTIONS, USER_SCRIPT, methodsNamedByPage } from './injected-bridge.mjs';

const ROOT = new URL('../../', import.meta.url);
const read = (path) => readFileSync(new URL(path, ROOT), 'utf8');

// The page side of the bridge as the host injects it, posting into `posted`
// each message as the host reads its JSON text. `methods` replaces the host's
// list of the methods it answers (null: an older host without the list).
function enterHost({ methods } = {}) {
  const posted = [];
  const page = { webkit: { messageHandlers: { klvVarar: { postMessage: (text) => posted.push(JSON.parse(text)) } } } };
  runInNewContext(USER_SCRIPT, { window: page, navigator: {}, performance });
  if (methods !== undefined) page.KLV_NATIVE_APP.methods = methods;
  globalThis.window = page;
  return posted;
}

function enterBrowser() {
  globalThis.window = {};
}

const LISTED = ['getRigStatus', 'listVaultShows', 'sendArtNetFrame'];

test('the injected bridge carries a function for each method of the host\'s table, and lists them all as answered', () => {
  enterHost();
  assert.ok(BRIDGE_FUNCTIONS.length > 20);
  assert.deepEqual(Object.keys(window.KLVNativeBridge), BRIDGE_FUNCTIONS);
  assert.deepEqual([...window.KLV_NATIVE_APP.methods], BRIDGE_FUNCTIONS);
});

test('a method is answered when the host lists it, or by an older host that lists none', () => {
  const rows = [
    { name: 'plain browser', enter: enterBrowser, answers: [], lacks: [] },
    { name: 'host without a method list', enter: () => enterHost({ methods: null }), answers: BRIDGE_FUNCTIONS, lacks: [] },
    { name: 'host listing three methods', enter: () => enterHost({ methods: LISTED }), answers: LISTED,
      lacks: BRIDGE_FUNCTIONS.filter((m) => !LISTED.includes(m)) },
    { name: 'host listing every method', enter: () => enterHost({ methods: BRIDGE_FUNCTIONS }), answers: BRIDGE_FUNCTIONS, lacks: [] },
    { name: 'host listing a method its bridge lacks', enter: () => enterHost({ methods: ['formatDisk'] }), answers: [],
      lacks: BRIDGE_FUNCTIONS },
  ];
  for (const row of rows) {
    row.enter();
    assert.deepEqual(BRIDGE_FUNCTIONS.filter(hostAnswers), row.answers, row.name);
    assert.deepEqual(BRIDGE_FUNCTIONS.filter(hostLacks), row.lacks, row.name);
    assert.equal(hostAnswers('formatDisk'), false, row.name);
  }
});

test('a method the host does not list is never posted', async () => {
  const posted = enterHost({ methods: LISTED });
  await assert.rejects(nativeCall('getDisplays'), { name: 'NativeUnavailable', inHost: true, message: /does not offer getDisplays/ });
  nativeSend('pushRemoteState', { seq: 1 });
  assert.deepEqual(posted, []);

  nativeCall('getRigStatus');
  nativeSend('sendArtNetFrame', { r1: 255 });
  assert.deepEqual(posted.map((m) => [m.id, m.method]), [[1, 'getRigStatus'], [0, 'sendArtNetFrame']]);
});

test('outside the host a call says the desktop host is needed', async () => {
  enterBrowser();
  await assert.rejects(nativeCall('getRigStatus'), { name: 'NativeUnavailable', inHost: false, message: /needs the KLV Varar desktop host/ });
  assert.doesNotThrow(() => nativeSend('sendArtNetFrame', {}));
});

// The console's markup as the gating sees it: every control that names the
// host methods it calls.
function pageControls() {
  const controls = [...read('web/visuals.html').matchAll(/<(\w+) id="([^"]+)"[^>]*data-host-methods="([^"]+)"/g)]
    .map(([, tag, id, hostMethods]) => ({ tag, id, dataset: { hostMethods }, disabled: false, title: '' }));
  return { controls, root: { querySelectorAll: () => controls } };
}

test('every control marked with host methods names functions of the bridge', () => {
  const { controls } = pageControls();
  for (const id of ['projector-btn', 'projector-open-btn', 'projector-close-btn', 'lan-toggle', 'mic-input', 'export-klvshow', 'import-klvshow']) {
    assert.ok(controls.some((c) => c.id === id), id);
  }
  for (const control of controls) {
    for (const method of control.dataset.hostMethods.split(' ')) assert.ok(BRIDGE_FUNCTIONS.includes(method), `${control.id}: ${method}`);
  }
});

test('controls whose methods the host lacks are greyed out, and only those', () => {
  const rows = [
    { name: 'plain browser keeps the browser fallbacks', enter: enterBrowser, disabled: [] },
    { name: 'host without a method list', enter: () => enterHost({ methods: null }), disabled: [] },
    { name: 'host that gained every method', enter: () => enterHost({ methods: BRIDGE_FUNCTIONS }), disabled: [] },
    { name: 'host without displays, remote, inputs or dialogs',
      enter: () => enterHost({ methods: BRIDGE_FUNCTIONS.filter((m) => !/Projector|Display|LanRemote|AudioInputs|ShowFile/.test(m)) }),
      disabled: ['projector-btn', 'export-klvshow', 'import-klvshow', 'mic-input', 'projector-open-btn', 'projector-close-btn', 'lan-toggle'] },
    { name: 'host that answers only the close of the projector',
      enter: () => enterHost({ methods: BRIDGE_FUNCTIONS.filter((m) => m !== 'openProjector') }),
      disabled: ['projector-btn', 'projector-open-btn'] },
  ];
  for (const row of rows) {
    row.enter();
    const { controls, root } = pageControls();
    gateHostControls(root);
    assert.deepEqual(controls.filter((c) => c.disabled).map((c) => c.id), row.disabled, row.name);
    for (const control of controls) assert.equal(control.title, control.disabled ? NOT_IN_HOST : '', `${row.name}: ${control.id}`);
  }
});

test('the page names only methods the host answers', () => {
  const named = methodsNamedByPage();
  assert.ok(named.length > 15);
  enterHost();
  assert.deepEqual(named.filter((method) => !window.KLV_NATIVE_APP.methods.includes(method)), []);
});

test('params nested deeper than the host reads are refused before they are posted', async () => {
  const posted = enterHost();
  const nested = (depth) => {
    let value = 1;
    for (let i = 0; i < depth; i++) value = { a: value };
    return value;
  };
  await assert.rejects(window.KLVNativeBridge.setArtNetConfig(nested(100000)), { message: 'Bridge message nested too deeply' });
  await assert.rejects(window.KLVNativeBridge.sendArtNetFrame(nested(256)), { message: 'Bridge message nested too deeply' });
  assert.equal(posted.length, 0);
  window.KLVNativeBridge.setArtNetConfig(nested(254));
  window.KLVNativeBridge.sendArtNetFrame({ r1: [1, [2, [3]]] });
  assert.equal(posted.length, 2);
});

test('params that JSON cannot carry reject the call and leave nothing posted or pending', async () => {
  const posted = enterHost();
  const cycle = { name: 'loop' };
  cycle.self = cycle;
  const rows = [
    { name: 'a cycle', params: cycle, error: { message: 'Bridge message nested too deeply' } },
    { name: 'a BigInt', params: { universe: 1n }, error: { name: 'TypeError' } },
    { name: 'a failing toJSON', params: { toJSON() { throw new RangeError('no'); } }, error: { name: 'RangeError', message: 'no' } },
  ];
  for (const row of rows) {
    await assert.rejects(window.KLVNativeBridge.setArtNetConfig(row.params), row.error, row.name);
    await assert.rejects(window.KLVNativeBridge.sendArtNetFrame(row.params), row.error, row.name);
  }
  assert.equal(posted.length, 0);
  const reply = window.KLVNativeBridge.getRigStatus();
  window.__klvBridgeResolve(posted[0].id, { version: '9.9.9' }, null);
  assert.deepEqual(await reply, { version: '9.9.9' });
});
