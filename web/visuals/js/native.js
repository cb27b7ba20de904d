// Guarded access to the desktop host. Inside KLV Varar the host injects
// window.KLV_NATIVE_APP and window.KLVNativeBridge before the page runs; in a
// plain browser neither exists and every call answers NativeUnavailable.

export class NativeUnavailable extends Error {
  constructor(method) {
    super('This needs the KLV Varar desktop host');
    this.name = 'NativeUnavailable';
    this.method = method;
  }
}

export function hasNativeHost() {
  return Boolean(window.KLV_NATIVE_APP && window.KLVNativeBridge);
}

export function nativeVersion() {
  return (window.KLV_NATIVE_APP && window.KLV_NATIVE_APP.version) || '';
}

// Calls a bridge method; the promise rejects with NativeUnavailable outside
// the host and with the host's error otherwise.
export function nativeCall(method, ...args) {
  const bridge = window.KLVNativeBridge;
  if (!bridge || typeof bridge[method] !== 'function') return Promise.reject(new NativeUnavailable(method));
  try {
    return Promise.resolve(bridge[method](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Fire-and-forget methods (lighting frames, remote state): nothing to wait
// for, and a failure must never stop the animation loop.
export function nativeSend(method, arg) {
  const bridge = window.KLVNativeBridge;
  if (!bridge || typeof bridge[method] !== 'function') return;
  try {
    const result = bridge[method](arg);
    if (result && typeof result.catch === 'function') result.catch(() => {});
  } catch {
    // The next frame is sent anyway.
  }
}
