// Lighting frames, and the Art-Net and sACN settings, as the console page sends them.

import { clamp01, clampByte } from './colors.js';

// The host's sender transmits at most this many frames a second and drops
// the frames that arrive sooner.
export const LIGHT_FRAMES_PER_SECOND = 30;

export const ARTNET_MODES = Object.freeze([
  Object.freeze({ name: 'wash4', label: '4 × RGB + dimmer wash (16 ch)' }),
  Object.freeze({ name: 'rgbw4', label: '4 × RGBW (16 ch)' }),
  Object.freeze({ name: 'par6', label: '4 × 6-channel PAR (24 ch)' }),
  Object.freeze({ name: 'single', label: '1 × RGB + dimmer (4 ch)' }),
]);

// One lighting frame: both scene colours, intensity, blackout, burst and the
// audio bands, each forced into the range the host expects.
export function buildArtNetFrame({ colorA, colorB, intensity, blackout, burst, bass, mid, high }) {
  const [r1, g1, b1] = (colorA || [0, 0, 0]).map(clampByte);
  const [r2, g2, b2] = (colorB || colorA || [0, 0, 0]).map(clampByte);
  const round3 = (v) => Math.round(clamp01(v) * 1000) / 1000;
  return {
    r1, g1, b1, r2, g2, b2,
    intensity: round3(intensity),
    blackout: blackout === true || Number(blackout) >= 1 ? 1 : 0,
    burst: round3(burst),
    bass: round3(bass),
    mid: round3(mid),
    high: round3(high),
  };
}

const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

export function isIPv4(text) {
  return typeof text === 'string' && IPV4.test(text);
}

function integerIn(text, low, high) {
  const s = String(text ?? '').trim();
  if (!/^\d+$/.test(s)) return null;
  const n = Number(s);
  return n >= low && n <= high ? n : null;
}

// Reads the lighting panel's form values into the configuration object sent to
// the host. Mistakes are reported per field rather than silently corrected, so
// a technician sees why the rig does not answer.
export function readArtNetForm(values) {
  const errors = {};
  const host = String(values.host ?? '').trim();
  if (!isIPv4(host)) errors.host = 'An IPv4 address such as 192.168.1.50 or 255.255.255.255';
  const universe = integerIn(values.universe, 0, 15);
  if (universe === null) errors.universe = 'A universe from 0 to 15';
  const startChannel = integerIn(values.startChannel, 1, 480);
  if (startChannel === null) errors.startChannel = 'A start channel from 1 to 480';
  const mode = ARTNET_MODES.some((m) => m.name === values.mode) ? values.mode : null;
  if (mode === null) errors.mode = 'A fixture layout';
  const dimmerText = String(values.masterDimmer ?? '').trim();
  const dimmer = dimmerText === '' ? Number.NaN : Number(dimmerText);
  if (!Number.isFinite(dimmer) || dimmer < 0 || dimmer > 1) errors.masterDimmer = 'A master dimmer from 0 to 1';
  if (Object.keys(errors).length) return { ok: false, errors };
  return {
    ok: true,
    config: { enabled: values.enabled === true, host, universe, startChannel, mode, masterDimmer: dimmer },
  };
}

// The output protocols the Lights panel offers, and which senders each one
// switches on.
export const LIGHT_PROTOCOLS = Object.freeze([
  Object.freeze({ name: 'artnet', label: 'Art-Net', artNet: true, sacn: false }),
  Object.freeze({ name: 'sacn', label: 'sACN (E1.31)', artNet: false, sacn: true }),
  Object.freeze({ name: 'both', label: 'Art-Net and sACN', artNet: true, sacn: true }),
]);

// The protocol that the two senders' states show; with both off, Art-Net,
// the one the rig had before sACN.
export function protocolOf(artNetOn, sacnOn) {
  if (artNetOn && sacnOn) return 'both';
  return sacnOn ? 'sacn' : 'artnet';
}

// Which senders carry the frames when output is on with `protocol`.
export function protocolOutputs(protocol, outputOn) {
  const chosen = LIGHT_PROTOCOLS.find((p) => p.name === protocol) || LIGHT_PROTOCOLS[0];
  return { artNet: outputOn && chosen.artNet, sacn: outputOn && chosen.sacn };
}

const SOURCE_NAME_BYTES = 63;

// Reads the sACN fields into the configuration sent to the host, naming each
// wrong field as readArtNetForm does. An empty unicast address means the
// universe's multicast group.
export function readSacnForm(values) {
  const errors = {};
  const universe = integerIn(values.universe, 1, 63999);
  if (universe === null) errors.universe = 'A universe from 1 to 63999';
  const priority = integerIn(values.priority, 0, 200);
  if (priority === null) errors.priority = 'A priority from 0 to 200';
  const host = String(values.host ?? '').trim();
  if (host !== '' && !isIPv4(host)) errors.host = 'An IPv4 address such as 192.168.1.60, or empty for multicast';
  const sourceName = String(values.sourceName ?? '').trim();
  if (sourceName === '') errors.sourceName = 'A name the receivers list this console by';
  else if (new TextEncoder().encode(sourceName).length > SOURCE_NAME_BYTES) {
    errors.sourceName = `A name of at most ${SOURCE_NAME_BYTES} bytes`;
  }
  if (Object.keys(errors).length) return { ok: false, errors };
  return { ok: true, config: { enabled: values.enabled === true, universe, priority, host, sourceName } };
}
