import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseShowPackage, serializeShow, showFileName, slugify } from '../../web/visuals/js/show-file.js';
import { SCENE_NAMES } from '../../web/visuals/js/scenes.js';
import { JAM_RECIPES } from '../../web/visuals/js/jam.js';

const CONTEXT = { sceneNames: SCENE_NAMES, recipeNames: JAM_RECIPES.map((r) => r.name) };

const CUE = { name: 'Opening', scene: 'tunnel', colorA: '#FF2A6D', colorB: '#05d9e8', song: 'music/neon-drive.ogg', intensity: 0.7 };
const SHOW = { format: 'klvshow', version: 1, id: 'neon-night', projectName: 'Neon Night', settings: { jamRecipe: 'strobe-rush' }, cues: [CUE] };

const text = (value) => JSON.stringify(value);

test('file names follow the vault rule for show names', () => {
  const rows = [
    ['My Show #1', 'my-show-1'],
    ['Neon Night', 'neon-night'],
    ['neon_night', 'neon-night'],
    ['NEON--NIGHT!', 'neon-night'],
    ['Café Ümlaut', 'café-ümlaut'],
    ['Act 2.5', 'act-2-5'],
    ['', 'klv-show'],
    ['###', 'klv-show'],
  ];
  for (const [name, slug] of rows) assert.equal(slugify(name), slug, name);
  assert.equal(showFileName({ id: '', projectName: 'Late Set' }), 'late-set.klvshow');
});

test('a valid show is taken in normalised form', () => {
  const result = parseShowPackage(text({ ...SHOW, stray: 'dropped', cues: [CUE, { scene: 'rings', colorA: '#000000', colorB: '#ffffff' }] }), CONTEXT);
  assert.equal(result.ok, true);
  assert.deepEqual(result.show, {
    format: 'klvshow',
    version: 1,
    id: 'neon-night',
    projectName: 'Neon Night',
    createdAt: '',
    updatedAt: '',
    settings: { jamRecipe: 'strobe-rush', sensitivity: 1, audioSource: 'song' },
    cues: [
      { name: 'Opening', scene: 'tunnel', colorA: '#ff2a6d', colorB: '#05d9e8', song: 'music/neon-drive.ogg', intensity: 0.7 },
      { name: 'Cue 2', scene: 'rings', colorA: '#000000', colorB: '#ffffff', song: '', intensity: 0.8 },
    ],
  });
  const bare = parseShowPackage(text({ projectName: '  Late Set ', cues: [], settings: { jamRecipe: 'nope', sensitivity: 99 } }), CONTEXT);
  assert.equal(bare.show.id, 'late-set');
  assert.equal(bare.show.projectName, 'Late Set');
  assert.deepEqual(bare.show.settings, { jamRecipe: 'pulse-drive', sensitivity: 1, audioSource: 'song' });
});

test('a text that is not a valid show is refused with a reason', () => {
  const withCue = (values) => text({ ...SHOW, cues: [{ ...CUE, ...values }] });
  const rows = [
    { name: 'empty text', input: '', error: 'The show file is empty' },
    { name: 'not JSON', input: 'scene: tunnel', error: 'The show file is not valid JSON' },
    { name: 'a JSON array', input: '[1,2]', error: 'The show file does not hold a show' },
    { name: 'JSON null', input: 'null', error: 'The show file does not hold a show' },
    { name: 'another format', input: text({ ...SHOW, format: 'playlist' }), error: 'The file is not a KLV show' },
    { name: 'a newer version', input: text({ ...SHOW, version: 2 }), error: 'The show was made by a newer console' },
    { name: 'a version that is text', input: text({ ...SHOW, version: '1' }), error: 'The show has an unreadable format version' },
    { name: 'no project name', input: text({ ...SHOW, projectName: undefined }), error: 'The show has no project name' },
    { name: 'a blank project name', input: text({ ...SHOW, projectName: '   ' }), error: 'The show has no project name' },
    { name: 'a project name of 121 characters', input: text({ ...SHOW, projectName: 'x'.repeat(121) }), error: 'The project name is too long' },
    { name: 'no cue list', input: text({ ...SHOW, cues: undefined }), error: 'The show has no cue list' },
    { name: 'a cue list that is an object', input: text({ ...SHOW, cues: { 0: CUE } }), error: 'The show has no cue list' },
    { name: '501 cues', input: text({ ...SHOW, cues: new Array(501).fill(CUE) }), error: 'The show has more than 500 cues' },
    { name: 'a cue that is text', input: text({ ...SHOW, cues: ['tunnel'] }), error: 'Cue 1 is not an object' },
    { name: 'an unknown scene', input: withCue({ scene: 'disco' }), error: 'Cue 1 names an unknown scene' },
    { name: 'a short colour', input: withCue({ colorA: '#fff' }), error: 'Cue 1 needs two colours written #rrggbb' },
    { name: 'a missing colour', input: withCue({ colorB: undefined }), error: 'Cue 1 needs two colours written #rrggbb' },
    { name: 'intensity above 1', input: withCue({ intensity: 1.5 }), error: 'Cue 1 has an intensity outside 0 to 1' },
    { name: 'intensity as text', input: withCue({ intensity: '0.5' }), error: 'Cue 1 has an intensity outside 0 to 1' },
    { name: 'a song outside music/', input: withCue({ song: 'sounds/x.mp3' }), error: 'Cue 1 names a song outside music/' },
    { name: 'a song path climbing out', input: withCue({ song: 'music/../settings.json' }), error: 'Cue 1 names a song outside music/' },
    { name: 'a cue name that is a number', input: withCue({ name: 7 }), error: 'Cue 1 has a name that is not text' },
    { name: 'a text over 2 MB', input: `${text(SHOW)}${' '.repeat(2 * 1024 * 1024)}`, error: 'The show file is larger than 2 MB' },
  ];
  for (const row of rows) assert.deepEqual(parseShowPackage(row.input, CONTEXT), { ok: false, error: row.error }, row.name);
});

test('a serialised show reads back the same', () => {
  const { show } = parseShowPackage(text(SHOW), CONTEXT);
  assert.deepEqual(parseShowPackage(serializeShow(show), CONTEXT).show, show);
});
