// Colour helpers shared by the console, the projector and the lighting frame.

const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export function isHexColor(value) {
  return typeof value === 'string' && HEX_COLOR.test(value);
}

// '#rrggbb' to [r, g, b] with 0..255 components; anything else is black.
export function hexToRgb(hex) {
  if (!isHexColor(hex)) return [0, 0, 0];
  const value = parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

export function clampByte(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  return Math.min(255, Math.max(0, Math.round(n)));
}

export function clamp01(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  return Math.min(1, Math.max(0, n));
}
