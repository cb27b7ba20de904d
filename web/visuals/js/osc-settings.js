// The OSC input's settings as the console's form gives them: a switch and a
// UDP port the host may take (1024 to 65535).

export const OSC_MIN_PORT = 1024;
export const OSC_MAX_PORT = 65535;

export function readOscForm({ enabled, port }) {
  const text = String(port ?? '').trim();
  const number = /^\d+$/.test(text) ? Number(text) : NaN;
  if (!(number >= OSC_MIN_PORT && number <= OSC_MAX_PORT)) {
    return { ok: false, errors: { port: `A port from ${OSC_MIN_PORT} to ${OSC_MAX_PORT}` } };
  }
  return { ok: true, config: { enabled: enabled === true, port: number } };
}

// The status the host reports, as the panel lists it.
export function oscStatusRows(status) {
  const listening = status.listening === true;
  let socket = 'off';
  if (status.enabled === true) socket = listening ? `listening on UDP ${status.port}` : `port ${status.port} could not be opened`;
  return [
    ['Input', socket],
    ['Paired senders', String(status.paired ?? 0)],
    ['Dropped messages', String(status.dropped ?? 0)],
  ];
}
