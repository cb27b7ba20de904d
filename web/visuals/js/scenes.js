// The scene catalogue: names are the stable identifiers used by shows, MIDI
// mappings, deep links and remote actions; labels are what performers read.

// Digit keys pick the scenes in the order of the number row: 1 to 9, then 0.
export const SCENES = Object.freeze(['aurora', 'tunnel', 'kaleido', 'plasma', 'horizon', 'rings', 'starfield', 'waves', 'bars', 'nebula']
  .map((name, index) => Object.freeze({ name, label: name[0].toUpperCase() + name.slice(1), key: String((index + 1) % 10) })));

export const SCENE_NAMES = Object.freeze(SCENES.map((scene) => scene.name));

export function sceneByName(name) {
  return SCENES.find((scene) => scene.name === name) || null;
}

export function sceneLabel(name) {
  const scene = sceneByName(name);
  return scene ? scene.label : name;
}

// Two-colour palettes: [name, colour A, colour B].
export const PALETTES = Object.freeze([
  ['Neon', '#ff2a6d', '#05d9e8'],
  ['Sunset', '#ff7b00', '#b5179e'],
  ['Ocean', '#00b4d8', '#3a0ca3'],
  ['Acid', '#b8f500', '#ff00a8'],
  ['Ember', '#ff3d00', '#ffc400'],
  ['Ice', '#caf0f8', '#4361ee'],
  ['Forest', '#38b000', '#007f5f'],
  ['Royal', '#7209b7', '#f72585'],
].map(([name, a, b]) => Object.freeze({ name, a, b })));
