// The scene catalogue: names are the stable identifiers used by shows, MIDI
// mappings, deep links and remote actions; labels are what performers read.

export const SCENES = Object.freeze([
  Object.freeze({ name: 'aurora', label: 'Aurora', key: '1' }),
  Object.freeze({ name: 'tunnel', label: 'Tunnel', key: '2' }),
  Object.freeze({ name: 'kaleido', label: 'Kaleido', key: '3' }),
  Object.freeze({ name: 'plasma', label: 'Plasma', key: '4' }),
  Object.freeze({ name: 'horizon', label: 'Horizon', key: '5' }),
  Object.freeze({ name: 'rings', label: 'Rings', key: '6' }),
  Object.freeze({ name: 'starfield', label: 'Starfield', key: '7' }),
  Object.freeze({ name: 'waves', label: 'Waves', key: '8' }),
  Object.freeze({ name: 'bars', label: 'Bars', key: '9' }),
  Object.freeze({ name: 'nebula', label: 'Nebula', key: '0' }),
]);

export const SCENE_NAMES = Object.freeze(SCENES.map((scene) => scene.name));

export function sceneByName(name) {
  return SCENES.find((scene) => scene.name === name) || null;
}

export function sceneLabel(name) {
  const scene = sceneByName(name);
  return scene ? scene.label : name;
}

export const PALETTES = Object.freeze([
  Object.freeze({ name: 'Neon', a: '#ff2a6d', b: '#05d9e8' }),
  Object.freeze({ name: 'Sunset', a: '#ff7b00', b: '#b5179e' }),
  Object.freeze({ name: 'Ocean', a: '#00b4d8', b: '#3a0ca3' }),
  Object.freeze({ name: 'Acid', a: '#b8f500', b: '#ff00a8' }),
  Object.freeze({ name: 'Ember', a: '#ff3d00', b: '#ffc400' }),
  Object.freeze({ name: 'Ice', a: '#caf0f8', b: '#4361ee' }),
  Object.freeze({ name: 'Forest', a: '#38b000', b: '#007f5f' }),
  Object.freeze({ name: 'Royal', a: '#7209b7', b: '#f72585' }),
]);
