import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JAM_RECIPES, JamEngine, recipeByName } from '../../web/visuals/js/jam.js';
import { SCENE_NAMES } from '../../web/visuals/js/scenes.js';

test('every recipe walks known scenes in valid colours', () => {
  assert.ok(JAM_RECIPES.length >= 6);
  assert.equal(new Set(JAM_RECIPES.map((r) => r.name)).size, JAM_RECIPES.length);
  for (const recipe of JAM_RECIPES) {
    for (const scene of recipe.scenes) assert.ok(SCENE_NAMES.includes(scene), `${recipe.name}: ${scene}`);
    for (const pair of recipe.palettes) for (const c of pair) assert.match(c, /^#[0-9a-f]{6}$/, recipe.name);
    assert.ok(recipe.beatsPerStep > 0 && recipe.steps > 0 && recipe.fallbackStepMs > 0, recipe.name);
    assert.ok(recipe.intensity > 0 && recipe.intensity <= 1, recipe.name);
  }
});

// Runs the engine at 60 frames a second with a kick every `beatMs` (none when
// 0) and collects what it answers.
function run(engine, fromMs, durationMs, beatMs) {
  const events = [];
  for (let t = fromMs; t < fromMs + durationMs; t += 1000 / 60) {
    const pulse = beatMs > 0 && (t - fromMs) % beatMs < 70;
    const event = engine.tick(t, pulse ? 0.9 : 0.1);
    if (event) events.push({ t, ...event });
  }
  return events;
}

test('a recipe steps after its number of beats and accents its bursts', () => {
  const engine = new JamEngine();
  const recipe = recipeByName('strobe-rush');
  const first = engine.start('strobe-rush', 0);
  assert.deepEqual(first, {
    recipe: 'strobe-rush', step: 0, scene: 'bars', colorA: '#ffffff', colorB: '#ff2a6d', intensity: 1,
  });
  const events = run(engine, 0, 20 * 500 - 1, 500);
  const beats = events.filter((e) => e.beat).length;
  const steps = events.filter((e) => e.look).map((e) => e.look);
  assert.equal(beats, 20);
  assert.equal(steps.length, Math.floor(beats / recipe.beatsPerStep));
  assert.deepEqual(steps.map((s) => s.scene), ['rings', 'kaleido', 'bars', 'rings', 'kaleido']);
  assert.equal(events.filter((e) => e.burst).length, Math.floor(beats / recipe.burstEvery));
});

test('without a beat the recipe moves on after its fallback time', () => {
  const engine = new JamEngine();
  engine.start('slow-burn', 0);
  const events = run(engine, 0, 9000 * 3 + 100, 0);
  assert.equal(events.length, 3);
  assert.ok(events.every((e) => e.look && !e.beat));
  assert.ok(Math.abs(events[0].t - 9000) < 20, `first step at ${events[0].t}`);
});

test('after its last step the engine goes on with the next recipe', () => {
  const engine = new JamEngine();
  const last = JAM_RECIPES[JAM_RECIPES.length - 1];
  engine.start(last.name, 0);
  const events = run(engine, 0, last.fallbackStepMs * last.steps + 100, 0);
  const final = events[events.length - 1].look;
  assert.equal(final.recipe, JAM_RECIPES[0].name);
  assert.equal(final.step, 0);
});

test('an unknown recipe starts the first one and a stopped engine answers nothing', () => {
  const engine = new JamEngine();
  assert.equal(engine.start('no-such-recipe', 0).recipe, JAM_RECIPES[0].name);
  engine.stop();
  assert.equal(run(engine, 0, 20000, 500).length, 0);
});

// Runs the engine at 60 frames a second on an external tempo whose beat
// position `beatAt(t)` gives (null: none), with a steady kick that must not count.
function runOnTempo(engine, fromMs, durationMs, beatAt, running = true) {
  const events = [];
  for (let t = fromMs; t < fromMs + durationMs; t += 1000 / 60) {
    const position = beatAt(t);
    const event = engine.tick(t, (t % 500) < 70 ? 0.9 : 0.1, { source: 'clock', bpm: 120, beat: position, running });
    if (event) events.push({ t, position, ...event });
  }
  return events;
}

test('on an external tempo the steps and accents fall on its downbeats', () => {
  const rows = [
    // 4 beats a step, a burst every 4: steps at beats 4, 8, 12 and 16.
    { name: 'strobe-rush from the clock’s first beat', recipe: 'strobe-rush', bpm: 120, offset: 0, steps: [4, 8, 12, 16], bursts: 4 },
    // Jam mode started at beat 2.5: its first step comes at the next bar.
    { name: 'strobe-rush started within a bar', recipe: 'strobe-rush', bpm: 120, offset: 2.5, steps: [4, 8, 12, 16], bursts: 4 },
    // 16 beats a step at 40 BPM is 24 s: longer than the 9 s fallback, which
    // a running clock never needs.
    { name: 'slow-burn at 40 BPM', recipe: 'slow-burn', bpm: 40, offset: 0, steps: [16], bursts: 0 },
  ];
  for (const row of rows) {
    const engine = new JamEngine();
    engine.start(row.recipe, 0);
    const beatAt = (t) => row.offset + (t * row.bpm) / 60000;
    const lastBeat = row.steps[row.steps.length - 1];
    const durationMs = ((lastBeat + 0.5 - row.offset) * 60000) / row.bpm;
    const events = runOnTempo(engine, 0, durationMs, beatAt);
    assert.deepEqual(events.filter((e) => e.look).map((e) => Math.floor(e.position)), row.steps, row.name);
    assert.equal(events.filter((e) => e.beat).length, Math.floor(lastBeat + 0.5 - row.offset), row.name);
    assert.equal(events.filter((e) => e.burst).length, row.bursts, row.name);
  }
});

test('a stopped clock holds the step for the fallback time; the own tempo counts kicks again', () => {
  const engine = new JamEngine();
  engine.start('strobe-rush', 0);
  const held = runOnTempo(engine, 0, 2600, () => 5.25, false);
  assert.equal(held.length, 1, 'only the fallback step');
  assert.ok(held[0].look && !held[0].beat && Math.abs(held[0].t - 2500) < 20, `at ${held[0].t}`);
  const own = run(engine, 3000, 5000, 500).filter((e) => e.beat);
  assert.equal(own.length, 10, 'kicks count on the own tempo');
});
