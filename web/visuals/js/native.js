// Guarded access to the desktop host. Inside KLV Varar the host injects
// window.KLV_NATIVE_APP and window.KLVNativeBridge before the page runs; in a
// plain browser neither exists and every call answers NativeUnavailable.
// The bridge object always carries every function, but a host may answer only
// some of them: it lists those in KLV_NATIVE_APP.methods, and the page never
// calls one that is not listed.

export class NativeUnavailable extends Error {
  constructor(method, { inHost = false } = {}) {
    super(inHost ? `This KLV Varar host does not offer ${method}` : 'This needs the KLV Varar desktop host');
    this.name = 'NativeUnavailable';
    this.method = method;
    this.inHost = inHost;
  }
}

export function hasNativeHost() {
  return Boolean(window.KLV_NATIVE_APP && window.KLVNativeBridge);
}

export function nativeVersion() {
  return (window.KLV_NATIVE_APP && window.KLV_NATIVE_APP.version) || '';
}

// Whether the host answers `method`. A host without a `methods` list predates
// it and answers every function of its bridge.
export function hostAnswers(method) {
  if (!hasNativeHost() || typeof window.KLVNativeBridge[method] !== 'function') return false;
  const { methods } = window.KLV_NATIVE_APP;
  return Array.isArray(methods) ? methods.includes(method) : true;
}

// Whether this page runs inside a host that does not answer `method`. Outside
// the host this is false: the controls keep their browser behaviour there.
export function hostLacks(method) {
  return hasNativeHost() && !hostAnswers(method);
}

// Calls a bridge method; the promise rejects with NativeUnavailable outside
// the host or when the host does not answer the method, and with the host's
// error otherwise.
export function nativeCall(method, ...args) {
  if (!hostAnswers(method)) return Promise.reject(new NativeUnavailable(method, { inHost: hasNativeHost() }));
  try {
    return Promise.resolve(window.KLVNativeBridge[method](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Fire-and-forget methods (lighting frames, remote state): nothing to wait
// for, and a failure must never stop the animation loop.
export function nativeSend(method, arg) {
  if (!hostAnswers(method)) return;
  try {
    const result = window.KLVNativeBridge[method](arg);
    if (result && typeof result.catch === 'function') result.catch(() => {});
  } catch {
    // The next frame is sent anyway.
  }
}
