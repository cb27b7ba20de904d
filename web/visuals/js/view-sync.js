// Messages between the console and the projector page. Both pages live in one
// web context, so a BroadcastChannel carries every frame's look across, and
// the projector's frame rate back.

import { clamp01, clampByte } from './colors.js';

export const VIEW_CHANNEL = 'klv-varar-view';

export function frameMessage(look) {
  return {
    type: 'frame',
    scene: look.scene,
    colorA: look.colorA,
    colorB: look.colorB,
    intensity: look.intensity,
    blackout: look.blackout,
    burst: look.burst,
    bass: look.bass,
    mid: look.mid,
    high: look.high,
    projectName: look.projectName,
  };
}

const rgb = (value) => (Array.isArray(value) && value.length === 3 ? value.map(clampByte) : null);

// Checks a message from the channel; answers the look for the projector or
// null for anything that is not a well-formed frame of a known scene.
export function readFrameMessage(message, sceneNames) {
  if (!message || message.type !== 'frame' || !sceneNames.includes(message.scene)) return null;
  const colorA = rgb(message.colorA);
  const colorB = rgb(message.colorB);
  if (!colorA || !colorB) return null;
  return {
    scene: message.scene,
    colorA,
    colorB,
    intensity: clamp01(message.intensity),
    blackout: message.blackout ? 1 : 0,
    burst: clamp01(message.burst),
    bass: clamp01(message.bass),
    mid: clamp01(message.mid),
    high: clamp01(message.high),
    projectName: typeof message.projectName === 'string' ? message.projectName.slice(0, 120) : '',
  };
}

export function projectorFramesMessage({ fps }) {
  return { type: 'projector-frames', fps };
}

// Answers { fps } of a well-formed report from the projector, else null.
export function readProjectorFramesMessage(message) {
  if (!message || message.type !== 'projector-frames') return null;
  const { fps } = message;
  if (!Number.isFinite(fps) || fps < 0 || fps > 1000) return null;
  return { fps };
}
