// Links in the console's own URL scheme, handed over by the desktop host:
// zarozorere://show/<id> and zarozorere://scene/<name>.

const LINK = /^zarozorere:\/\/(show|scene)\/([^?#]*)/i;

function decode(part) {
  try {
    return decodeURIComponent(part);
  } catch {
    return null;
  }
}

export function parseDeepLink(url) {
  const match = LINK.exec(String(url ?? '').trim());
  if (!match) return { kind: 'unknown' };
  const value = decode(match[2].replace(/\/+$/, ''));
  if (!value || !value.trim()) return { kind: 'unknown' };
  return match[1].toLowerCase() === 'show' ? { kind: 'show', id: value.trim() } : { kind: 'scene', name: value.trim() };
}
