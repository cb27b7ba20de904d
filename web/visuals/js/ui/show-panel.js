// The show panel: the cue list, saving to the vault, export and import of
// ".klvshow" files, and the list of shows in the vault.

import { SCENE_NAMES, sceneLabel } from '../scenes.js';
import { JAM_RECIPES } from '../jam.js';
import { checkShowDocument, serializeShow, showFileName } from '../show-file.js';
import { hasNativeHost, hostAnswers, nativeCall } from '../native.js';
import { $, el, notify, reportFailure } from './dom.js';

export const SHOW_CONTEXT = Object.freeze({ sceneNames: SCENE_NAMES, recipeNames: JAM_RECIPES.map((r) => r.name) });

// The callbacks: loadShow(doc) takes a checked show document,
// importShowPackage(text) checks and loads a show file's text, saveShow()
// saves to the vault.
export function setupShowPanel(show, { loadShow, importShowPackage, saveShow }) {
  const state = show.state;

  const renderCues = () => {
    $('cue-empty').hidden = state.cues.length > 0;
    $('cue-list').replaceChildren(...state.cues.map((cue, index) => el('li', {
      className: index === state.cueIndex ? 'cue live' : 'cue',
      dataset: { index: String(index) },
    },
    el('button', { type: 'button', className: 'cue-go', title: 'Go to this cue', onclick: () => show.goCue(index) }, String(index + 1)),
    el('span', { className: 'cue-swatch', style: `--a:${cue.colorA};--b:${cue.colorB}` }),
    el('input', {
      className: 'cue-name',
      value: cue.name,
      maxLength: 80,
      'aria-label': `Name of cue ${index + 1}`,
      onchange: (event) => show.updateCue(index, { name: event.target.value.trim() || cue.name }),
    }),
    el('span', { className: 'cue-scene' }, sceneLabel(cue.scene)),
    el('span', { className: 'cue-tools' },
      el('button', { type: 'button', className: 'btn tiny ghost', title: 'Take the live look into this cue', onclick: () => show.updateCue(index, show.currentLook()) }, '⟳'),
      el('button', { type: 'button', className: 'btn tiny ghost', title: 'Move up', onclick: () => show.moveCue(index, -1) }, '↑'),
      el('button', { type: 'button', className: 'btn tiny ghost', title: 'Move down', onclick: () => show.moveCue(index, 1) }, '↓'),
      el('button', { type: 'button', className: 'btn tiny ghost danger', title: 'Delete cue', onclick: () => show.removeCue(index) }, '✕')))));
  };
  show.subscribe((changed) => {
    if (changed.has('cues') || changed.has('cueIndex')) renderCues();
  });
  renderCues();

  $('add-cue-btn').addEventListener('click', () => show.addCue());

  let clearArmedUntil = 0;
  $('new-show-btn').addEventListener('click', (event) => {
    // A second click within three seconds clears the show: one stray click on
    // stage must not wipe the cue list.
    if (performance.now() > clearArmedUntil) {
      clearArmedUntil = performance.now() + 3000;
      event.target.textContent = 'Click again to clear';
      setTimeout(() => { event.target.textContent = 'New show'; }, 3000);
      return;
    }
    clearArmedUntil = 0;
    event.target.textContent = 'New show';
    loadShow({ ...show.toDocument(), id: 'untitled-show', projectName: 'Untitled Show', createdAt: '', cues: [] });
    notify('Started a new show');
  });

  $('save-show-btn').addEventListener('click', () => saveShow());
  $('export-klvshow').addEventListener('click', () => exportShow(show));
  $('import-klvshow').addEventListener('click', () => importShow(importShowPackage));
  $('import-file').addEventListener('change', async (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) importShowPackage(await file.text());
  });

  const refreshVault = async () => {
    if (!hostAnswers('listVaultShows')) return;
    try {
      const reply = await nativeCall('listVaultShows');
      const packages = Array.isArray(reply && reply.packages) ? reply.packages : [];
      $('vault-list').replaceChildren(...packages.map((pkg) => {
        const checked = checkShowDocument(pkg, SHOW_CONTEXT);
        const name = typeof pkg.projectName === 'string' ? pkg.projectName : '(unnamed)';
        return el('li', { className: 'item' },
          el('span', { className: 'item-title' }, name),
          el('span', { className: 'item-meta' }, checked.ok ? `${checked.show.cues.length} cues` : 'unreadable'),
          el('button', {
            type: 'button',
            className: 'btn tiny',
            disabled: !checked.ok,
            title: checked.ok ? 'Load this show' : checked.error,
            onclick: () => {
              loadShow(checked.show);
              notify(`Loaded “${checked.show.projectName}” from the vault`);
            },
          }, 'Load'));
      }));
      if (!packages.length) $('vault-list').replaceChildren(el('li', { className: 'hint' }, 'The vault holds no shows yet.'));
    } catch (error) {
      reportFailure('Listing the vault', error);
    }
  };
  $('vault-refresh-btn').addEventListener('click', refreshVault);
  refreshVault();

  return { refreshVault };
}

// Saves the show to the vault; answers the host's reply, or null when the
// show stays in this browser only.
export async function saveShowToVault(show, { onSaved } = {}) {
  const text = serializeShow(show.toDocument());
  if (!hasNativeHost()) {
    notify('Saved in this browser. The show vault needs the KLV Varar desktop host.');
    return null;
  }
  try {
    const reply = await nativeCall('saveVaultShow', text);
    if (reply && reply.ok) {
      notify(`Saved “${show.state.projectName}” to the vault`, { kind: 'ok' });
      if (onSaved) onSaved(reply);
    } else {
      notify(reply && reply.error ? reply.error : 'The vault did not take the show', { kind: 'error' });
    }
    return reply;
  } catch (error) {
    reportFailure('Saving the show', error);
    return null;
  }
}

async function exportShow(show) {
  const doc = show.toDocument();
  const text = serializeShow(doc);
  const filename = showFileName(doc);
  if (!hasNativeHost()) {
    const link = el('a', { href: URL.createObjectURL(new Blob([text], { type: 'application/json' })), download: filename });
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    return;
  }
  try {
    const reply = await nativeCall('exportShowFile', filename, text);
    if (reply && reply.ok) notify(`Exported ${reply.filename}`, { kind: 'ok' });
  } catch (error) {
    reportFailure('Exporting the show', error);
  }
}

async function importShow(importShowPackage) {
  if (!hasNativeHost()) {
    $('import-file').click();
    return;
  }
  try {
    const reply = await nativeCall('importShowFile');
    if (reply && reply.ok) importShowPackage(reply.content);
  } catch (error) {
    reportFailure('Importing a show', error);
  }
}
