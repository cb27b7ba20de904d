import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseDeepLink } from '../../web/visuals/js/deep-link.js';
import { frameMessage, readFrameMessage } from '../../web/visuals/js/view-sync.js';
import { SCENE_NAMES } from '../../web/visuals/js/scenes.js';

test('deep links name a show or a scene', () => {
  const rows = [
    ['zarozorere://show/neon-night', { kind: 'show', id: 'neon-night' }],
    ['ZAROZORERE://Show/Neon%20Night/', { kind: 'show', id: 'Neon Night' }],
    ['zarozorere://scene/rings?from=qr#top', { kind: 'scene', name: 'rings' }],
    ['  zarozorere://scene/tunnel\n', { kind: 'scene', name: 'tunnel' }],
    ['zarozorere://show/', { kind: 'unknown' }],
    ['zarozorere://show/%20', { kind: 'unknown' }],
    ['zarozorere://show/%E0%A4%A', { kind: 'unknown' }],
    ['zarozorere://settings/reset', { kind: 'unknown' }],
    ['https://example.invalid/show/neon-night', { kind: 'unknown' }],
    [undefined, { kind: 'unknown' }],
  ];
  for (const [url, expected] of rows) assert.deepEqual(parseDeepLink(url), expected, String(url));
});

const LOOK = {
  scene: 'rings', colorA: [255, 0, 0], colorB: [0, 0, 255], intensity: 0.8, blackout: 0, burst: 0.5,
  bass: 0.9, mid: 0.4, high: 0.1, projectName: 'Neon Night',
};

test('the projector takes the console frame as sent', () => {
  assert.deepEqual(readFrameMessage(structuredClone(frameMessage(LOOK)), SCENE_NAMES), LOOK);
});

test('the projector ignores messages that are not frames of a known scene', () => {
  const rows = [
    { name: 'unknown scene', message: { ...frameMessage(LOOK), scene: 'disco' } },
    { name: 'other type', message: { ...frameMessage(LOOK), type: 'hello' } },
    { name: 'colour of two parts', message: { ...frameMessage(LOOK), colorB: [1, 2] } },
    { name: 'nothing', message: null },
  ];
  for (const row of rows) assert.equal(readFrameMessage(row.message, SCENE_NAMES), null, row.name);
  const wild = readFrameMessage({ ...frameMessage(LOOK), colorA: [999, -1, 'x'], intensity: 4, blackout: 'yes' }, SCENE_NAMES);
  assert.deepEqual([wild.colorA, wild.intensity, wild.blackout], [[255, 0, 0], 1, 1]);
});
