// The live state of the console: the look on stage and the show being played.
// Pure: the page's controls, the remote, MIDI and jam mode all change it
// through these methods, and listeners learn which keys changed.

import { clamp01, isHexColor } from './colors.js';
import { DEFAULT_SETTINGS, SHOW_FORMAT, SHOW_FORMAT_VERSION, slugify } from './show-file.js';
import { TempoModel } from './tempo.js';

export const BURST_DECAY_MS = 650;
export const DEFAULT_PROJECT_NAME = 'KLV Live Set';

// 'verb:value' as its two parts; a name without a colon has an empty value.
function splitAction(action) {
  const colon = action.indexOf(':');
  return colon < 0 ? [action, ''] : [action.slice(0, colon), action.slice(colon + 1)];
}

export class ShowState {
  constructor({ scenes, now = () => Date.now(), projectName = DEFAULT_PROJECT_NAME }) {
    this.scenes = scenes;
    this.now = now;
    this.listeners = new Set();
    // Live only: a show file keeps no tempo.
    this.tempo = new TempoModel();
    this.state = {
      projectName,
      showId: slugify(projectName),
      createdAt: '',
      scene: scenes[0].name,
      colorA: '#ff2a6d',
      colorB: '#05d9e8',
      intensity: 0.8,
      blackout: false,
      jamMode: false,
      burstAt: -Infinity,
      burstStrength: 0,
      song: '',
      cues: [],
      cueIndex: -1,
      settings: { ...DEFAULT_SETTINGS },
    };
  }

  subscribe(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  emit(keys) {
    if (!keys.length) return;
    const changed = new Set(keys);
    for (const listener of this.listeners) listener(changed, this.state);
  }

  // Sets the given keys; tells listeners about the ones that really changed.
  assign(values) {
    const changed = Object.keys(values).filter((key) => this.state[key] !== values[key]);
    for (const key of changed) this.state[key] = values[key];
    this.emit(changed);
    return changed.length > 0;
  }

  sceneIndex() {
    return this.scenes.findIndex((scene) => scene.name === this.state.scene);
  }

  setScene(name) {
    if (!this.scenes.some((scene) => scene.name === name)) return false;
    this.assign({ scene: name });
    return true;
  }

  setColors(colorA, colorB) {
    const values = {};
    if (isHexColor(colorA)) values.colorA = colorA.toLowerCase();
    if (isHexColor(colorB)) values.colorB = colorB.toLowerCase();
    this.assign(values);
  }

  setIntensity(value) {
    this.assign({ intensity: Math.round(clamp01(value) * 1000) / 1000 });
  }

  setBlackout(on) {
    this.assign({ blackout: Boolean(on) });
  }

  setJamMode(on) {
    this.assign({ jamMode: Boolean(on) });
  }

  setProjectName(name) {
    const text = String(name ?? '').trim().slice(0, 120);
    if (!text) return false;
    this.assign({ projectName: text, showId: slugify(text) });
    return true;
  }

  setSetting(key, value) {
    if (this.state.settings[key] === value) return;
    this.state.settings = { ...this.state.settings, [key]: value };
    this.emit(['settings']);
  }

  triggerBurst(strength = 1) {
    this.state.burstAt = this.now();
    this.state.burstStrength = clamp01(strength);
    this.emit(['burst']);
  }

  // The burst accent fades out over BURST_DECAY_MS after each trigger.
  burstLevel(at = this.now()) {
    const age = at - this.state.burstAt;
    if (!(age >= 0) || age >= BURST_DECAY_MS) return 0;
    const left = 1 - age / BURST_DECAY_MS;
    return this.state.burstStrength * left * left;
  }

  // Next or previous cue when the show has cues, otherwise the next or
  // previous scene; both wrap around.
  step(delta) {
    const { cues, cueIndex } = this.state;
    if (cues.length) {
      const from = cueIndex < 0 ? (delta > 0 ? -1 : 0) : cueIndex;
      return this.goCue((from + delta + cues.length) % cues.length);
    }
    const count = this.scenes.length;
    const index = (Math.max(0, this.sceneIndex()) + delta + count) % count;
    return this.setScene(this.scenes[index].name);
  }

  goCue(index) {
    const cue = this.state.cues[index];
    if (!cue) return false;
    this.assign({
      cueIndex: index,
      scene: cue.scene,
      colorA: cue.colorA,
      colorB: cue.colorB,
      intensity: cue.intensity,
      song: cue.song || this.state.song,
    });
    return true;
  }

  // Performs a named action as the menu, the remote, OSC, MIDI and deep links
  // ask; answers false for a name it does not know or a value out of range,
  // changing nothing. Besides the toggles, the absolute forms
  // 'scene-number:N' (1-based), 'blackout:on|off', 'jammode:on|off',
  // 'intensity:V' (0 to 1), 'color-a:#rrggbb' and 'color-b:#rrggbb'.
  act(name) {
    const action = String(name ?? '').trim();
    switch (action) {
      case 'blackout':
        this.setBlackout(!this.state.blackout);
        return true;
      case 'jammode':
        this.setJamMode(!this.state.jamMode);
        return true;
      case 'burst':
        this.triggerBurst(1);
        return true;
      case 'next':
        return this.step(1);
      case 'prev':
        return this.step(-1);
      case 'tap':
        return this.tempo.tap(this.now());
      default:
        break;
    }
    if (action.startsWith('scene:')) return this.setScene(action.slice(6));
    if (action.startsWith('bpm:')) return this.tempo.setBpm(action.slice(4), this.now());
    if (action.startsWith('scene-number:')) {
      const scene = this.scenes[Number(action.slice(13)) - 1];
      return Boolean(scene) && this.setScene(scene.name);
    }
    const [verb, value] = splitAction(action);
    if (verb === 'blackout' || verb === 'jammode') {
      if (value !== 'on' && value !== 'off') return false;
      if (verb === 'blackout') this.setBlackout(value === 'on');
      else this.setJamMode(value === 'on');
      return true;
    }
    if (verb === 'intensity') {
      const level = value === '' ? NaN : Number(value);
      if (!(level >= 0 && level <= 1)) return false;
      this.setIntensity(level);
      return true;
    }
    if (verb === 'color-a' || verb === 'color-b') {
      if (!isHexColor(value)) return false;
      if (verb === 'color-a') this.setColors(value, null);
      else this.setColors(null, value);
      return true;
    }
    if (action.startsWith('cue:')) {
      const index = Number(action.slice(4)) - 1;
      return Number.isInteger(index) && this.goCue(index);
    }
    return false;
  }

  currentLook() {
    const { scene, colorA, colorB, song } = this.state;
    return { scene, colorA, colorB, song, intensity: this.state.intensity };
  }

  addCue(name) {
    const cues = [...this.state.cues, { name: name || `Cue ${this.state.cues.length + 1}`, ...this.currentLook() }];
    this.assign({ cues, cueIndex: cues.length - 1 });
  }

  updateCue(index, values) {
    if (!this.state.cues[index]) return;
    const cues = this.state.cues.map((cue, i) => (i === index ? { ...cue, ...values } : cue));
    this.assign({ cues });
  }

  removeCue(index) {
    if (!this.state.cues[index]) return;
    const cues = this.state.cues.filter((_, i) => i !== index);
    let { cueIndex } = this.state;
    if (cueIndex === index) cueIndex = -1;
    else if (cueIndex > index) cueIndex -= 1;
    this.assign({ cues, cueIndex });
  }

  moveCue(index, delta) {
    const target = index + delta;
    const cues = [...this.state.cues];
    if (!cues[index] || !cues[target]) return;
    [cues[index], cues[target]] = [cues[target], cues[index]];
    let { cueIndex } = this.state;
    if (cueIndex === index) cueIndex = target;
    else if (cueIndex === target) cueIndex = index;
    this.assign({ cues, cueIndex });
  }

  // Dated by the wall clock: `now` is the page's animation clock, which counts
  // from the page load.
  toDocument(nowIso = new Date().toISOString()) {
    const { projectName, showId, createdAt, settings, cues } = this.state;
    return {
      format: SHOW_FORMAT,
      version: SHOW_FORMAT_VERSION,
      id: showId,
      projectName,
      createdAt: createdAt || nowIso,
      updatedAt: nowIso,
      settings: { ...settings },
      cues: cues.map((cue) => ({ ...cue })),
    };
  }

  // Takes a show that has passed checkShowDocument; its first cue goes live.
  loadDocument(show) {
    this.assign({
      projectName: show.projectName,
      showId: show.id,
      createdAt: show.createdAt,
      settings: { ...show.settings },
      cues: show.cues.map((cue) => ({ ...cue })),
      cueIndex: -1,
      jamMode: false,
    });
    if (show.cues.length) this.goCue(0);
  }
}
