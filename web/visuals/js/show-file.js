// The show document (".klvshow"): project name, settings and a cue list.
// Shows arrive from files, the vault, the cloud crate and deep links, so every
// one is checked here before the console takes any of it.

import { isHexColor } from './colors.js';

export const SHOW_FORMAT = 'klvshow';
export const SHOW_FORMAT_VERSION = 1;
export const MAX_SHOW_TEXT = 2 * 1024 * 1024;
export const MAX_CUES = 500;
export const MAX_PROJECT_NAME = 120;
export const MAX_CUE_NAME = 80;

export const DEFAULT_SETTINGS = Object.freeze({
  jamRecipe: 'pulse-drive',
  sensitivity: 1,
  audioSource: 'song',
});

// Same rule as the vault's file names: letters, marks and digits of any
// script, lower-cased; everything else collapses into single dashes.
export function slugify(text) {
  const slug = String(text ?? '')
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '');
  return slug || 'klv-show';
}

export function isSongPath(value) {
  return typeof value === 'string' && /^music\/[^'"\\]+$/.test(value) && !value.includes('..');
}

function refuse(error) {
  return { ok: false, error };
}

function checkCue(cue, index, sceneNames) {
  const where = `Cue ${index + 1}`;
  if (!cue || typeof cue !== 'object' || Array.isArray(cue)) return `${where} is not an object`;
  if (!sceneNames.includes(cue.scene)) return `${where} names an unknown scene`;
  if (!isHexColor(cue.colorA) || !isHexColor(cue.colorB)) return `${where} needs two colours written #rrggbb`;
  if (cue.intensity !== undefined && !(typeof cue.intensity === 'number' && cue.intensity >= 0 && cue.intensity <= 1)) {
    return `${where} has an intensity outside 0 to 1`;
  }
  if (cue.song !== undefined && cue.song !== '' && !isSongPath(cue.song)) return `${where} names a song outside music/`;
  if (cue.name !== undefined && typeof cue.name !== 'string') return `${where} has a name that is not text`;
  return null;
}

function normaliseSettings(settings, recipeNames) {
  const result = { ...DEFAULT_SETTINGS };
  if (!settings || typeof settings !== 'object' || Array.isArray(settings)) return result;
  if (recipeNames.includes(settings.jamRecipe)) result.jamRecipe = settings.jamRecipe;
  if (typeof settings.sensitivity === 'number' && settings.sensitivity >= 0.25 && settings.sensitivity <= 4) {
    result.sensitivity = settings.sensitivity;
  }
  if (settings.audioSource === 'song' || settings.audioSource === 'mic') result.audioSource = settings.audioSource;
  return result;
}

// Parses and checks a show package. Answers { ok: true, show } with a
// normalised copy, or { ok: false, error } with a sentence for the performer.
// Unknown keys are dropped; optional values take their defaults.
export function parseShowPackage(text, { sceneNames, recipeNames = [] }) {
  if (typeof text !== 'string' || !text.trim()) return refuse('The show file is empty');
  if (text.length > MAX_SHOW_TEXT) return refuse('The show file is larger than 2 MB');
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return refuse('The show file is not valid JSON');
  }
  return checkShowDocument(doc, { sceneNames, recipeNames });
}

export function checkShowDocument(doc, { sceneNames, recipeNames = [] }) {
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return refuse('The show file does not hold a show');
  if (doc.format !== undefined && doc.format !== SHOW_FORMAT) return refuse('The file is not a KLV show');
  if (doc.version !== undefined && !(Number.isInteger(doc.version) && doc.version >= 1)) {
    return refuse('The show has an unreadable format version');
  }
  if (doc.version > SHOW_FORMAT_VERSION) return refuse('The show was made by a newer console');
  const projectName = typeof doc.projectName === 'string' ? doc.projectName.trim() : '';
  if (!projectName) return refuse('The show has no project name');
  if (projectName.length > MAX_PROJECT_NAME) return refuse('The project name is too long');
  if (!Array.isArray(doc.cues)) return refuse('The show has no cue list');
  if (doc.cues.length > MAX_CUES) return refuse(`The show has more than ${MAX_CUES} cues`);
  for (let i = 0; i < doc.cues.length; i += 1) {
    const problem = checkCue(doc.cues[i], i, sceneNames);
    if (problem) return refuse(problem);
  }
  const cues = doc.cues.map((cue, i) => ({
    name: (typeof cue.name === 'string' && cue.name.trim() ? cue.name.trim() : `Cue ${i + 1}`).slice(0, MAX_CUE_NAME),
    scene: cue.scene,
    colorA: cue.colorA.toLowerCase(),
    colorB: cue.colorB.toLowerCase(),
    song: cue.song || '',
    intensity: cue.intensity ?? 0.8,
  }));
  return {
    ok: true,
    show: {
      format: SHOW_FORMAT,
      version: SHOW_FORMAT_VERSION,
      id: typeof doc.id === 'string' && doc.id.trim() ? doc.id.trim() : slugify(projectName),
      projectName,
      createdAt: typeof doc.createdAt === 'string' ? doc.createdAt : '',
      updatedAt: typeof doc.updatedAt === 'string' ? doc.updatedAt : '',
      settings: normaliseSettings(doc.settings, recipeNames),
      cues,
    },
  };
}

export function serializeShow(show) {
  return `${JSON.stringify(show, null, 2)}\n`;
}

export function showFileName(show) {
  return `${slugify(show.id || show.projectName)}.klvshow`;
}
