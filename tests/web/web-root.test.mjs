import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, extname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { SONGS } from '../../web/visuals/js/config.js';
import { parseShowPackage } from '../../web/visuals/js/show-file.js';
import { SCENE_NAMES } from '../../web/visuals/js/scenes.js';
import { SHADER_SCENES } from '../../web/visuals/js/gpu-scenes.js';
import { CANVAS_SCENE_NAMES } from '../../web/visuals/js/canvas-scenes.js';
import { JAM_RECIPES } from '../../web/visuals/js/jam.js';

const WEB = fileURLToPath(new URL('../../web/', import.meta.url));
const at = (path) => join(WEB, path);
const read = (path) => readFileSync(at(path), 'utf8');

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

test('every scene has a shader and a canvas version', () => {
  assert.ok(SCENE_NAMES.length >= 8);
  assert.deepEqual(SHADER_SCENES.map((s) => s.name), SCENE_NAMES);
  assert.deepEqual(CANVAS_SCENE_NAMES, SCENE_NAMES);
  for (const scene of SHADER_SCENES) assert.match(scene.fragment, /vec3 scene\(vec2 uv, vec2 p\)/, scene.name);
});

// The desktop host finds the songs with this pattern in config.js, so the
// list it counts and syncs must be the list the console plays.
test('the song list is written the way the host reads it and every song ships', () => {
  const hostPattern = /file:\s*['"](music\/[^'"]+)['"]/g;
  const found = [...read('visuals/js/config.js').matchAll(hostPattern)].map((m) => m[1]);
  assert.deepEqual(found, SONGS.map((song) => song.file));
  let total = 0;
  for (const song of SONGS) {
    assert.ok(existsSync(at(song.file)), song.file);
    total += statSync(at(song.file)).size;
  }
  assert.ok(total < 2 * 1024 * 1024, `songs take ${total} bytes`);
});

test('the manifest lists the bundled demo shows and each one loads', () => {
  const manifest = JSON.parse(read('visuals/shows/manifest.json'));
  assert.equal(typeof manifest.appVersion, 'string');
  assert.ok(manifest.shows.length >= 3);
  const context = { sceneNames: SCENE_NAMES, recipeNames: JAM_RECIPES.map((r) => r.name) };
  for (const entry of manifest.shows) {
    assert.equal(typeof entry.id, 'string');
    assert.match(entry.file, /^visuals\/shows\/[a-z0-9-]+\.klvshow$/);
    const parsed = parseShowPackage(read(entry.file), context);
    assert.ok(parsed.ok, `${entry.file}: ${parsed.error}`);
    assert.equal(parsed.show.id, entry.id, 'the vault names a pulled show after its id');
    for (const cue of parsed.show.cues) if (cue.song) assert.ok(SONGS.some((s) => s.file === cue.song), cue.song);
  }
  const onDisk = readdirSync(at('visuals/shows')).filter((name) => name.endsWith('.klvshow'));
  assert.deepEqual(onDisk.sort(), manifest.shows.map((e) => e.file.split('/').pop()).sort());
});

test('the stage remote needs only the three files the LAN listener serves', () => {
  for (const path of ['visuals/remote.html', 'visuals/js/remote.js', 'img/zendal-logo.webp']) assert.ok(existsSync(at(path)), path);
  const page = read('visuals/remote.html');
  const references = [...page.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(references.sort(), ['/img/zendal-logo.webp', '/js/remote.js']);
  assert.doesNotMatch(read('visuals/js/remote.js'), /^\s*import\s/m);
});

// A module that fails to load stops the whole console, so every import and
// every page reference must name a file of the web root, by a path that the
// host serves with a script type (".js").
test('every page and module reference resolves inside the web root', () => {
  const pages = ['visuals.html', 'visuals/screen.html'];
  for (const page of pages) {
    for (const [, ref] of read(page).matchAll(/(?:src|href)="([^"#]+)"/g)) {
      const target = resolve(dirname(at(page)), ref);
      assert.ok(existsSync(target), `${page} → ${ref}`);
    }
  }
  const modules = filesUnder(at('visuals/js')).concat(filesUnder(at('vendor'))).filter((f) => f.endsWith('.js'));
  for (const file of modules) {
    for (const [, ref] of readFileSync(file, 'utf8').matchAll(/^\s*(?:import|export)\s[^'"]*?from\s+['"]([^'"]+)['"]/gm)) {
      assert.ok(ref.startsWith('.'), `${relative(WEB, file)} imports a bare name ${ref}`);
      assert.equal(extname(ref), '.js', `${relative(WEB, file)} → ${ref}`);
      const target = resolve(dirname(file), ref);
      assert.ok(existsSync(target) && target.startsWith(WEB), `${relative(WEB, file)} → ${ref}`);
    }
  }
});

test('nothing is loaded from the internet', () => {
  const texts = filesUnder(WEB).filter((f) => ['.html', '.css', '.js'].includes(extname(f)) && !f.includes(`${join('vendor', '')}`));
  for (const file of texts) {
    const text = readFileSync(file, 'utf8');
    assert.doesNotMatch(text, /(?:src|href)\s*=\s*["']?(?:https?:)?\/\//i, relative(WEB, file));
    assert.doesNotMatch(text, /url\(\s*["']?(?:https?:)?\/\//i, relative(WEB, file));
    assert.doesNotMatch(text, /(?:import|fetch)\s*\(?\s*["'](?:https?:)?\/\//i, relative(WEB, file));
  }
});

test('the vendored QR generator keeps its licence', () => {
  assert.match(read('vendor/qrcode-generator/LICENSE'), /MIT License[\s\S]*Kazuhiko Arase/);
});
