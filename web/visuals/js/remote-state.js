// The state the console publishes for stage remotes. The host serves the last
// pushed text as it is; "seq" rises with every change so remotes can tell a
// new state from one they have already shown.

import { SCENES, sceneLabel } from './scenes.js';

// `bpm` is the console's live tempo, which is no part of the show's state;
// it is left out while the console knows none.
export function buildRemoteState(state, { scenes = SCENES, bpm = 0 } = {}) {
  const cue = state.cueIndex >= 0 && state.cueIndex < state.cues.length ? state.cues[state.cueIndex] : null;
  return {
    ready: true,
    projectName: state.projectName,
    scene: state.scene,
    sceneLabel: sceneLabel(state.scene),
    scenes: scenes.map((scene) => ({ name: scene.name, label: scene.label })),
    colorA: state.colorA,
    colorB: state.colorB,
    jamMode: state.jamMode,
    blackout: state.blackout,
    intensity: state.intensity,
    ...(Number.isFinite(bpm) && bpm > 0 ? { bpm } : {}),
    cue: cue ? { index: state.cueIndex, count: state.cues.length, name: cue.name } : null,
  };
}

export class RemoteStatePublisher {
  constructor(push) {
    this.push = push;
    this.seq = 0;
    this.lastContent = null;
  }

  // Pushes the state when it differs from the last one pushed; answers
  // whether it did.
  publish(content) {
    const text = JSON.stringify(content);
    if (text === this.lastContent) return false;
    this.lastContent = text;
    this.seq += 1;
    this.push({ ...content, seq: this.seq });
    return true;
  }
}
