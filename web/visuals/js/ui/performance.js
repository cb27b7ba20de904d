// The performance surface: scene buttons, blackout, burst, jam mode, cue
// stepping, intensity, colours, the tempo, level meters, the projector's
// frame rate and the keyboard shortcuts.

import { PALETTES, SCENES, sceneLabel } from '../scenes.js';
import { JAM_RECIPES } from '../jam.js';
import { describeTempo } from '../tempo.js';
import { $, el, setPressed } from './dom.js';

const TYPING = new Set(['INPUT', 'SELECT', 'TEXTAREA']);
// The projector's rate on the stage changes when it moves by this many frames.
const RATE_STEP = 3;

export function buildSceneButtons(show) {
  $('scenes').replaceChildren(...SCENES.map((scene) => el('button', {
    type: 'button',
    className: 'scene-btn',
    title: `${scene.label} (${scene.key})`,
    dataset: { scene: scene.name, learn: `scene:${scene.name}` },
    onclick: () => show.act(`scene:${scene.name}`),
  }, el('span', { className: 'scene-key' }, scene.key), el('span', { className: 'scene-label' }, scene.label))));
}

// `actions` holds the console commands that live in other panels:
// saveShow, toggleSong, openProjector and openTour.
export function setupPerformance(show, actions) {
  const state = show.state;

  $('blackout-btn').addEventListener('click', () => show.act('blackout'));
  $('burst-btn').addEventListener('click', () => show.act('burst'));
  $('jam-mode-btn').addEventListener('click', () => show.act('jammode'));
  $('prev-btn').addEventListener('click', () => show.act('prev'));
  $('next-btn').addEventListener('click', () => show.act('next'));
  $('tap-btn').addEventListener('click', () => show.act('tap'));
  $('tempo-own-btn').addEventListener('click', () => show.tempo.useOwn());
  $('intensity').addEventListener('input', (event) => show.setIntensity(Number(event.target.value) / 100));
  $('color-a').addEventListener('input', (event) => show.setColors(event.target.value, undefined));
  $('color-b').addEventListener('input', (event) => show.setColors(undefined, event.target.value));

  const recipes = $('jam-recipe');
  recipes.replaceChildren(...JAM_RECIPES.map((recipe) => el('option', { value: recipe.name }, recipe.label)));
  recipes.addEventListener('change', () => show.setSetting('jamRecipe', recipes.value));

  $('palettes').replaceChildren(...PALETTES.map((palette) => el('button', {
    type: 'button',
    className: 'palette',
    title: palette.name,
    style: `--a:${palette.a};--b:${palette.b}`,
    onclick: () => show.setColors(palette.a, palette.b),
  }, el('span', { className: 'sr-only' }, palette.name))));

  const projectName = $('project-name');
  projectName.addEventListener('change', () => {
    if (!show.setProjectName(projectName.value)) projectName.value = state.projectName;
  });
  projectName.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') projectName.blur();
  });

  document.addEventListener('keydown', (event) => onKey(event, show, actions));

  const render = (changed) => {
    const all = !changed;
    if (all || changed.has('scene')) {
      for (const button of $('scenes').children) button.classList.toggle('active', button.dataset.scene === state.scene);
      $('stage-scene').textContent = sceneLabel(state.scene);
    }
    if (all || changed.has('blackout')) {
      setPressed($('blackout-btn'), state.blackout);
      $('stage-blackout').hidden = !state.blackout;
    }
    if (all || changed.has('jamMode')) setPressed($('jam-mode-btn'), state.jamMode);
    if (all || changed.has('intensity')) {
      $('intensity').value = String(Math.round(state.intensity * 100));
      $('intensity-value').textContent = `${Math.round(state.intensity * 100)}%`;
    }
    if (all || changed.has('colorA') || changed.has('colorB')) {
      $('color-a').value = state.colorA;
      $('color-b').value = state.colorB;
      document.documentElement.style.setProperty('--look-a', state.colorA);
      document.documentElement.style.setProperty('--look-b', state.colorB);
    }
    if (all || changed.has('settings')) recipes.value = state.settings.jamRecipe;
    if ((all || changed.has('projectName')) && document.activeElement !== projectName) projectName.value = state.projectName;
    if (all || changed.has('cueIndex') || changed.has('cues')) {
      const cue = state.cues[state.cueIndex];
      $('stage-cue').textContent = cue ? `Cue ${state.cueIndex + 1}/${state.cues.length} · ${cue.name}` : '';
    }
  };
  show.subscribe(render);
  render(null);

  const meters = { bass: $('meter-bass'), mid: $('meter-mid'), high: $('meter-high') };
  const beatDot = $('beat-dot');
  const tempoValue = $('tempo-value');
  const ownButton = $('tempo-own-btn');
  const projectorRate = $('stage-projector');
  let shownRate = { fps: null, dropped: false };
  let beatUntil = 0;
  return {
    // `tempo` is what TempoModel.read answers for `now`.
    updateMeters(bands, now, beat, tempo) {
      for (const band of ['bass', 'mid', 'high']) meters[band].style.transform = `scaleY(${bands[band].toFixed(3)})`;
      if (beat) beatUntil = now + 110;
      beatDot.classList.toggle('on', now < beatUntil);
      const text = describeTempo(tempo);
      if (tempoValue.textContent !== text) tempoValue.textContent = text;
      ownButton.hidden = tempo.source !== 'set';
    },
    // `rate` is what PreviewPacing.projectorRate answers: null while no
    // projector draws. A new figure costs a redraw of the console, so one
    // that wavers by a frame or two stays as shown.
    showProjectorRate(rate) {
      const fps = rate ? Math.round(rate.fps) : null;
      const dropped = Boolean(rate && rate.dropped);
      const moved = fps === null || shownRate.fps === null ? fps !== shownRate.fps
        : Math.abs(fps - shownRate.fps) >= RATE_STEP;
      if (!moved && dropped === shownRate.dropped) return;
      shownRate = { fps, dropped };
      projectorRate.textContent = rate ? `Projector ${fps} fps` : '';
      projectorRate.hidden = !rate;
      projectorRate.classList.toggle('dropped', dropped);
    },
  };
}

function onKey(event, show, actions) {
  if (event.defaultPrevented || TYPING.has(document.activeElement?.tagName) || !$('tour').hidden) return;
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
    event.preventDefault();
    actions.saveShow();
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const scene = SCENES.find((s) => s.key === event.key);
  let handled = true;
  if (scene) show.act(`scene:${scene.name}`);
  else if (event.key === 'ArrowRight') show.act('next');
  else if (event.key === 'ArrowLeft') show.act('prev');
  else if (event.key === 'b' || event.key === 'B') show.act('blackout');
  else if (event.key === 'j' || event.key === 'J') show.act('jammode');
  else if (event.key === ' ') show.act('burst');
  else if (event.key === 't' || event.key === 'T') show.act('tap');
  else if (event.key === 'p' || event.key === 'P') actions.toggleSong();
  else if (event.key === 'f' || event.key === 'F') actions.openProjector();
  else if (event.key === '?') actions.openTour();
  else handled = false;
  if (handled) event.preventDefault();
}
