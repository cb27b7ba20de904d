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
