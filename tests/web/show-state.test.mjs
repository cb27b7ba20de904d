import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BURST_DECAY_MS, ShowState } from '../../web/visuals/js/show-state.js';
import { parseShowPackage, serializeShow } from '../../web/visuals/js/show-file.js';
import { SCENES, SCENE_NAMES } from '../../web/visuals/js/scenes.js';

function makeShow() {
  const clock = { t: 1000 };
  const show = new ShowState({ scenes: SCENES, now: () => clock.t });
  const changes = [];
  show.subscribe((keys) => changes.push([...keys].sort().join(',')));
  return { show, clock, changes };
}

function withCues(show, scenes) {
  for (const scene of scenes) {
    show.setScene(scene);
    show.addCue();
  }
  show.assign({ cueIndex: -1 });
}

test('actions change the look as a performer expects', () => {
  const last = SCENE_NAMES.at(-1);
  const rows = [
    { name: 'scene by name', act: 'scene:rings', expected: { ok: true, scene: 'rings' } },
    { name: 'unknown scene changes nothing', act: 'scene:disco', expected: { ok: false, scene: SCENE_NAMES[0] } },
    { name: 'next scene', act: 'next', expected: { ok: true, scene: SCENE_NAMES[1] } },
    { name: 'previous scene wraps to the last', act: 'prev', expected: { ok: true, scene: last } },
    { name: 'blackout toggles on', act: 'blackout', expected: { ok: true, blackout: true } },
    { name: 'jam mode toggles on', act: 'jammode', expected: { ok: true, jamMode: true } },
    { name: 'surrounding white space is ignored', act: '  blackout\n', expected: { ok: true, blackout: true } },
    { name: 'an unknown action changes nothing', act: 'explode', expected: { ok: false } },
    { name: 'a cue that does not exist', act: 'cue:3', expected: { ok: false } },
    { name: 'scene by number, 1-based', act: 'scene-number:3', expected: { ok: true, scene: SCENE_NAMES[2] } },
    { name: 'the last scene by number', act: `scene-number:${SCENE_NAMES.length}`, expected: { ok: true, scene: last } },
    { name: 'scene number 0 is none', act: 'scene-number:0', expected: { ok: false } },
    { name: 'a scene number past the last', act: `scene-number:${SCENE_NAMES.length + 1}`, expected: { ok: false } },
    { name: 'a scene number that is no integer', act: 'scene-number:1.5', expected: { ok: false } },
    { name: 'blackout on', act: 'blackout:on', expected: { ok: true, blackout: true } },
    { name: 'blackout off while off stays off', act: 'blackout:off', expected: { ok: true, blackout: false } },
    { name: 'blackout with another word', act: 'blackout:yes', expected: { ok: false } },
    { name: 'jam mode on', act: 'jammode:on', expected: { ok: true, jamMode: true } },
    { name: 'jam mode with no word', act: 'jammode:', expected: { ok: false } },
    { name: 'intensity', act: 'intensity:0.25', expected: { ok: true, intensity: 0.25 } },
    { name: 'intensity 0', act: 'intensity:0', expected: { ok: true, intensity: 0 } },
    { name: 'intensity above 1', act: 'intensity:1.5', expected: { ok: false } },
    { name: 'intensity with no number', act: 'intensity:', expected: { ok: false } },
    { name: 'intensity that is not a number', act: 'intensity:NaN', expected: { ok: false } },
    { name: 'colour A', act: 'color-a:#00FF80', expected: { ok: true, colorA: '#00ff80' } },
    { name: 'colour B', act: 'color-b:#123456', expected: { ok: true, colorB: '#123456' } },
    { name: 'colour that is not hex', act: 'color-a:red', expected: { ok: false } },
  ];
  for (const row of rows) {
    const { show } = makeShow();
    const before = { ...show.state };
    const { ok, ...values } = row.expected;
    assert.equal(show.act(row.act), ok, row.name);
    assert.deepEqual(show.state, { ...before, ...values }, row.name);
  }
});

test('next and previous walk the cue list when the show has one, wrapping both ways', () => {
  const { show } = makeShow();
  withCues(show, ['tunnel', 'waves', 'bars']);
  const walk = ['next', 'next', 'next', 'next', 'prev', 'prev'].map((act) => {
    show.act(act);
    return `${show.state.cueIndex}:${show.state.scene}`;
  });
  assert.deepEqual(walk, ['0:tunnel', '1:waves', '2:bars', '0:tunnel', '2:bars', '1:waves']);
  show.assign({ cueIndex: -1 });
  show.act('prev');
  assert.equal(show.state.cueIndex, 2, 'previous from no cue goes to the last one');
});

test('listeners hear only real changes', () => {
  const { show, changes } = makeShow();
  show.act('scene:tunnel');
  show.act('scene:tunnel');
  show.setColors('#FF0000', 'not a colour');
  show.setIntensity(5);
  show.setProjectName('   ');
  assert.deepEqual(changes, ['scene', 'colorA', 'intensity']);
  assert.equal(show.state.colorA, '#ff0000');
  assert.equal(show.state.intensity, 1);
});

test('a burst fades out over its decay time', () => {
  const { show, clock } = makeShow();
  assert.equal(show.burstLevel(), 0);
  show.act('burst');
  const levels = [0, BURST_DECAY_MS / 2, BURST_DECAY_MS - 1, BURST_DECAY_MS].map((age) => show.burstLevel(clock.t + age));
  assert.equal(levels[0], 1);
  assert.equal(levels[1], 0.25);
  assert.ok(levels[2] > 0 && levels[2] < 0.01);
  assert.equal(levels[3], 0);
});

test('removing and moving cues keeps the running cue', () => {
  const { show } = makeShow();
  withCues(show, ['tunnel', 'waves', 'bars', 'rings']);
  show.goCue(2);
  show.removeCue(0);
  assert.equal(show.state.cueIndex, 1);
  show.moveCue(1, -1);
  assert.equal(show.state.cueIndex, 0);
  assert.equal(show.state.cues[0].scene, 'bars');
  show.removeCue(0);
  assert.equal(show.state.cueIndex, -1);
  assert.deepEqual(show.state.cues.map((c) => c.scene), ['waves', 'rings']);
});

test('a saved show loads back into a fresh console with its first cue live', () => {
  const { show } = makeShow();
  show.setProjectName('Late Set');
  show.setSetting('jamRecipe', 'deep-space');
  withCues(show, ['nebula', 'starfield']);
  show.updateCue(1, { name: 'Stars', song: 'music/deep-orbit.ogg', colorA: '#0000ff' });
  const text = serializeShow(show.toDocument('2025-02-01T20:00:00.000Z'));

  const parsed = parseShowPackage(text, { sceneNames: SCENE_NAMES, recipeNames: ['deep-space'] });
  assert.equal(parsed.ok, true, parsed.error);
  const { show: fresh } = makeShow();
  fresh.act('jammode');
  fresh.loadDocument(parsed.show);
  assert.equal(fresh.state.projectName, 'Late Set');
  assert.equal(fresh.state.showId, 'late-set');
  assert.equal(fresh.state.jamMode, false);
  assert.equal(fresh.state.settings.jamRecipe, 'deep-space');
  assert.deepEqual(fresh.state.cues, show.state.cues);
  assert.equal(fresh.state.cueIndex, 0);
  assert.equal(fresh.state.scene, 'nebula');
});

test('a show document is dated by the wall clock, not by the animation clock', () => {
  const { show } = makeShow();
  const before = Date.now();
  const doc = show.toDocument();
  const after = Date.now();
  for (const stamp of [doc.createdAt, doc.updatedAt]) {
    const at = Date.parse(stamp);
    assert.ok(at >= before && at <= after, `${stamp} lies outside the save`);
  }
});

test('the absolute forms set a value whatever it was before', () => {
  const { show } = makeShow();
  show.act('blackout:on');
  show.act('blackout:on');
  show.act('jammode:on');
  show.act('jammode:off');
  assert.equal(show.state.blackout, true, 'blackout on twice stays on');
  assert.equal(show.state.jamMode, false);
});

test('bpm: and tap set the live tempo, which a saved show does not keep', () => {
  const rows = [
    { name: 'a BPM in range', acts: ['bpm:174'], ok: [true], tempo: { source: 'set', bpm: 174 } },
    { name: 'a BPM out of range is refused', acts: ['bpm:241'], ok: [false], tempo: { source: 'own', bpm: 0 } },
    { name: 'a BPM that is no number is refused', acts: ['bpm:fast'], ok: [false], tempo: { source: 'own', bpm: 0 } },
    { name: 'taps half a second apart', acts: ['tap', 'tap', 'tap'], ok: [true, true, true], tempo: { source: 'set', bpm: 120 } },
  ];
  for (const row of rows) {
    const { show, clock, changes } = makeShow();
    const before = JSON.stringify(show.toDocument('2025-02-01T20:00:00.000Z'));
    const answers = row.acts.map((act) => {
      const ok = show.act(act);
      clock.t += 500;
      return ok;
    });
    assert.deepEqual(answers, row.ok, row.name);
    const { source, bpm } = show.tempo.read(clock.t);
    assert.deepEqual({ source, bpm }, row.tempo, row.name);
    assert.equal(JSON.stringify(show.toDocument('2025-02-01T20:00:00.000Z')), before, `${row.name}: the show is unchanged`);
    assert.deepEqual(changes, [], `${row.name}: no change of the show to save`);
  }
});
