// The crate panel: the cloud show crate, venue offline mode, the audio sync
// for offline shows and the update check.

import { hasNativeHost, nativeCall } from '../native.js';
import { $, el, notify, offerIfAnswered, reportFailure } from './dom.js';

// The callbacks: showRigStatus(status) and lastRigStatus() reach the rig
// panel, importShowPackage(text) loads a pulled show.
export function setupCratePanel({ showRigStatus, lastRigStatus, importShowPackage }) {
  const renderCrate = (shows, source) => {
    $('crate-source').textContent = source;
    const entries = Array.isArray(shows) ? shows.filter((entry) => entry && typeof entry.id === 'string') : [];
    $('crate-list').replaceChildren(...entries.map((entry) => el('li', { className: 'item' },
      el('span', { className: 'item-title' }, typeof entry.title === 'string' ? entry.title : entry.id),
      el('span', { className: 'item-meta' }, typeof entry.description === 'string' ? entry.description : ''),
      offerIfAnswered(el('button', {
        type: 'button',
        className: 'btn tiny',
        onclick: () => pullShow(entry, { showRigStatus, importShowPackage }),
      }, 'Pull'), ['pullCloudShow']))));
    if (!entries.length) $('crate-list').replaceChildren(el('li', { className: 'hint' }, 'The crate is empty.'));
  };

  $('crate-check-btn').addEventListener('click', async () => {
    $('crate-source').textContent = 'Checking…';
    try {
      if (hasNativeHost()) {
        const reply = await nativeCall('checkCloudCrate');
        renderCrate(reply && reply.shows, reply && reply.fromNetwork ? 'From the cloud' : 'Bundled shows (offline)');
        if (reply && reply.rigStatus) showRigStatus(reply.rigStatus);
      } else {
        // In a plain browser the crate is the console's own bundled list.
        const response = await fetch('visuals/shows/manifest.json', { cache: 'no-store' });
        const manifest = await response.json();
        renderCrate(manifest && manifest.shows, 'Bundled shows (browser mode)');
      }
    } catch (error) {
      $('crate-source').textContent = '';
      reportFailure('Checking the crate', error);
    }
  });

  const offline = $('offline-toggle');
  offline.addEventListener('change', async () => {
    try {
      const status = await nativeCall('setOfflineMode', offline.checked);
      showRigStatus(status);
      notify(offline.checked ? 'Venue offline mode is on' : 'Venue offline mode is off');
      // On for now, but the next start will not remember it.
      if (status && status.error) notify(status.error, { kind: 'error' });
    } catch (error) {
      offline.checked = !offline.checked;
      reportFailure('Switching offline mode', error);
    }
  });

  $('sync-audio-btn').addEventListener('click', async () => {
    if (!hasNativeHost()) {
      notify('The audio sync needs the KLV Varar desktop host');
      return;
    }
    const last = lastRigStatus();
    try {
      $('sync-audio-btn').disabled = true;
      audioSyncProgress(last ? last.cachedAudioCount : 0, last ? last.totalAudioCount : 0, 'Syncing…');
      const reply = await nativeCall('syncAudioVault');
      audioSyncProgress(reply.cached, reply.total);
      showRigStatus(reply);
      if (reply.error) {
        notify(reply.error, { kind: 'error' });
      } else {
        notify(reply.cached === reply.total ? 'Every song is ready offline' : `${reply.total - reply.cached} songs could not be fetched`, {
          kind: reply.cached === reply.total ? 'ok' : 'error',
        });
      }
    } catch (error) {
      reportFailure('The audio sync', error);
    } finally {
      $('sync-audio-btn').disabled = false;
    }
  });

  $('update-check-btn').addEventListener('click', async () => {
    try {
      const reply = await nativeCall('checkAppUpdate');
      notify(reply && reply.message ? reply.message : 'No answer from the update check', {
        kind: reply && reply.updateAvailable ? 'ok' : 'info',
        timeoutMs: 8000,
      });
    } catch (error) {
      reportFailure('The update check', error);
    }
  });

  return {
    showOffline(on) { offline.checked = on === true; },
  };
}

// Shows how many songs are ready offline out of how many there are.
export function audioSyncProgress(done, total, label = '') {
  const count = Math.max(0, Number(done) || 0);
  const all = Math.max(0, Number(total) || 0);
  const bar = $('sync-progress');
  bar.max = Math.max(1, all);
  bar.value = Math.min(count, bar.max);
  $('sync-label').textContent = label ? `${label} ${count} of ${all} songs ready` : `${count} of ${all} songs ready offline`;
}

async function pullShow(entry, { showRigStatus, importShowPackage }) {
  try {
    let text;
    if (hasNativeHost()) {
      const reply = await nativeCall('pullCloudShow', entry.id);
      if (!reply || !reply.ok) {
        notify(`The show “${entry.id}” could not be found`, { kind: 'error' });
        return;
      }
      text = reply.packageJson;
      if (reply.rigStatus) showRigStatus(reply.rigStatus);
    } else {
      const file = typeof entry.file === 'string' ? entry.file : `visuals/shows/${entry.id}.klvshow`;
      text = await (await fetch(file, { cache: 'no-store' })).text();
    }
    importShowPackage(text);
  } catch (error) {
    reportFailure('Pulling the show', error);
  }
}
