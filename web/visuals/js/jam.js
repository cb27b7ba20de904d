// Jam mode: an automatic performance that walks scenes and colours by recipe,
// moving on after a number of detected beats (or after a fallback time when
// the music gives no clear beat). With an external tempo (MIDI clock, OSC,
// tap) its beats count instead, and steps change on its downbeats. Pure: time,
// the bass level and the tempo are passed in.

import { BeatDetector } from './audio-bands.js';

const freezeRecipe = (recipe) => Object.freeze({
  ...recipe,
  scenes: Object.freeze([...recipe.scenes]),
  palettes: Object.freeze(recipe.palettes.map((pair) => Object.freeze([...pair]))),
});

export const JAM_RECIPES = Object.freeze([
  { name: 'slow-burn', label: 'Slow Burn', intensity: 0.6, beatsPerStep: 16, fallbackStepMs: 9000, burstEvery: 0, steps: 6,
    scenes: ['nebula', 'aurora', 'waves'], palettes: [['#ff7b00', '#b5179e'], ['#7209b7', '#f72585'], ['#00b4d8', '#3a0ca3']] },
  { name: 'pulse-drive', label: 'Pulse Drive', intensity: 0.85, beatsPerStep: 8, fallbackStepMs: 5000, burstEvery: 16, steps: 8,
    scenes: ['tunnel', 'rings', 'horizon', 'bars'], palettes: [['#ff2a6d', '#05d9e8'], ['#b8f500', '#ff00a8'], ['#ff3d00', '#ffc400']] },
  { name: 'strobe-rush', label: 'Strobe Rush', intensity: 1, beatsPerStep: 4, fallbackStepMs: 2500, burstEvery: 4, steps: 8,
    scenes: ['bars', 'rings', 'kaleido'], palettes: [['#ffffff', '#ff2a6d'], ['#caf0f8', '#4361ee'], ['#ffc400', '#ff3d00']] },
  { name: 'neon-drift', label: 'Neon Drift', intensity: 0.75, beatsPerStep: 8, fallbackStepMs: 6000, burstEvery: 32, steps: 6,
    scenes: ['horizon', 'plasma', 'waves'], palettes: [['#ff2a6d', '#05d9e8'], ['#7209b7', '#f72585']] },
  { name: 'deep-space', label: 'Deep Space', intensity: 0.65, beatsPerStep: 16, fallbackStepMs: 8000, burstEvery: 0, steps: 4,
    scenes: ['starfield', 'nebula'], palettes: [['#caf0f8', '#4361ee'], ['#00b4d8', '#3a0ca3'], ['#7209b7', '#05d9e8']] },
  { name: 'festival-peak', label: 'Festival Peak', intensity: 1, beatsPerStep: 4, fallbackStepMs: 3000, burstEvery: 8, steps: 12,
    scenes: ['kaleido', 'tunnel', 'plasma', 'rings', 'bars', 'aurora'], palettes: [['#ff2a6d', '#05d9e8'], ['#b8f500', '#ff00a8'], ['#ff7b00', '#b5179e'], ['#38b000', '#ffc400']] },
  { name: 'forest-floor', label: 'Forest Floor', intensity: 0.7, beatsPerStep: 8, fallbackStepMs: 7000, burstEvery: 0, steps: 4,
    scenes: ['aurora', 'nebula', 'waves'], palettes: [['#38b000', '#007f5f'], ['#b8f500', '#007f5f']] },
].map(freezeRecipe));

export function recipeByName(name) {
  return JAM_RECIPES.find((recipe) => recipe.name === name) || null;
}

// The look of step `index` of a recipe.
export function recipeStep(recipe, index) {
  const palette = recipe.palettes[index % recipe.palettes.length];
  return {
    recipe: recipe.name,
    step: index,
    scene: recipe.scenes[index % recipe.scenes.length],
    colorA: palette[0],
    colorB: palette[1],
    intensity: recipe.intensity,
  };
}

export class JamEngine {
  constructor({ recipes = JAM_RECIPES, detector = new BeatDetector() } = {}) {
    this.recipes = recipes;
    this.detector = detector;
    this.running = false;
  }

  // Starts with the named recipe (the first when unknown); answers its first step.
  start(recipeName, now) {
    const index = this.recipes.findIndex((recipe) => recipe.name === recipeName);
    this.recipeIndex = index >= 0 ? index : 0;
    this.running = true;
    this.detector.reset();
    this.beats = 0;
    this.beatIndex = null;
    return this.enterStep(0, now);
  }

  stop() {
    this.running = false;
  }

  get recipe() {
    return this.recipes[this.recipeIndex];
  }

  // Feeds one bass sample and the tempo (TempoModel.read; its beat is null
  // for the console's own tempo). Answers null when nothing changes,
  // otherwise { beat, burst, look } where look is the next step (or null) and
  // burst says that this beat is an accent of the recipe.
  tick(now, bass, tempo = null) {
    if (!this.running) return null;
    const external = tempo !== null && tempo.beat !== null;
    if (!external) this.beatIndex = null;
    const beat = external ? this.tempoBeat(tempo.beat) : this.detector.update(bass, now);
    const recipe = this.recipe;
    // The clock's beat count puts accents and steps on its bars; the own
    // tempo counts from the start of jam mode.
    const count = external ? this.beatIndex : this.beats + 1;
    let burst = false;
    if (beat) {
      this.beats += 1;
      this.beatsInStep += 1;
      burst = recipe.burstEvery > 0 && count % recipe.burstEvery === 0;
    }
    let due;
    if (external) {
      // A running clock always gives beats; a stopped one holds the step
      // only for the fallback time.
      due = (beat && count % recipe.beatsPerStep === 0) || (!tempo.running && now - this.stepStarted >= recipe.fallbackStepMs);
    } else {
      due = this.beatsInStep >= recipe.beatsPerStep || now - this.stepStarted >= recipe.fallbackStepMs;
    }
    const look = due ? this.advance(now) : null;
    if (!beat && !look) return null;
    return { beat, burst, look };
  }

  // Whether the tempo's beat position entered a new beat since the last tick.
  tempoBeat(position) {
    const index = Math.floor(position);
    const entered = this.beatIndex !== null && index !== this.beatIndex;
    this.beatIndex = index;
    return entered;
  }

  advance(now) {
    const next = this.step + 1;
    if (next < this.recipe.steps) return this.enterStep(next, now);
    this.recipeIndex = (this.recipeIndex + 1) % this.recipes.length;
    return this.enterStep(0, now);
  }

  enterStep(step, now) {
    this.step = step;
    this.stepStarted = now;
    this.beatsInStep = 0;
    return recipeStep(this.recipe, step);
  }
}
