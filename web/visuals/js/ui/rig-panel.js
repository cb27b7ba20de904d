// The rig panel: the host's rig report, the displays, the projector window
// and the render quality; also the status chips in the top bar.

import { hasNativeHost, hostAnswers, nativeCall } from '../native.js';
import { $, el, notify, offerIfAnswered, reportFailure, setStatusList } from './dom.js';

// The callbacks pass the parts of a rig report that other panels show
// (showLanStatus, showOffline) and the chosen render quality (setRenderScale).
export function setupRigPanel({ showLanStatus, showOffline, setRenderScale }) {
  let lastStatus = null;
  let projectorOpen = false;
  let browserProjector = null;

  const showProjectorState = () => {
    $('projector-btn').textContent = projectorOpen ? 'Close projector' : 'Open projector';
    $('projector-btn').classList.toggle('active', projectorOpen);
  };

  const showRigStatus = (rig) => {
    if (!rig || typeof rig !== 'object' || rig.version === undefined) return;
    lastStatus = rig;
    const lan = rig.lanRemote || {};
    const art = rig.artNet || {};
    setStatusList($('rig-status'), [
      ['Host', `KLV Varar ${rig.version}`],
      ['Displays', `${rig.displayCount}${rig.externalProjector ? ' (projector attached)' : ''}`],
      ['Projector window', rig.projectorOpen ? 'open' : 'closed'],
      ['MIDI inputs', rig.midiCount ? rig.midiInputs.join(', ') : 'none'],
      ['Audio inputs', String(rig.audioInputsCount)],
      ['Songs offline', `${rig.cachedAudioCount} of ${rig.totalAudioCount}`],
      ['Shows in vault', String(rig.vaultShowsCount)],
      ['Lighting', art.enabled ? `on → ${art.host}, universe ${art.universe}` : 'off'],
      ['Stage remote', lan.enabled ? lan.url : 'off'],
      ['Display sleep', rig.sleepLocked ? 'prevented' : 'allowed'],
      ['Offline mode', rig.offlineMode ? 'on' : 'off'],
      ['Vault', rig.vaultPath],
    ]);
    projectorOpen = rig.projectorOpen === true;
    showProjectorState();
    $('chip-midi').textContent = rig.midiCount ? `MIDI ${rig.midiCount}` : 'MIDI —';
    $('chip-midi').classList.toggle('on', rig.midiCount > 0);
    $('chip-offline').hidden = !rig.offlineMode;
    showLanStatus(lan);
    showOffline(rig.offlineMode);
  };

  const refreshDisplays = async () => {
    if (!hostAnswers('getDisplays')) {
      if (hasNativeHost()) $('display-list').replaceChildren(el('li', { className: 'hint' }, 'Listing the displays is not available in this host.'));
      return;
    }
    try {
      const reply = await nativeCall('getDisplays');
      const displays = Array.isArray(reply && reply.displays) ? reply.displays : [];
      $('display-list').replaceChildren(...displays.map((display) => el('li', { className: display.isPreferred ? 'item current' : 'item' },
        el('span', { className: 'item-title' }, String(display.name || `Display ${display.id}`)),
        el('span', { className: 'item-meta' }, `${display.width}×${display.height}${display.isMain ? ' · main' : ''}${display.isPreferred ? ' · projector' : ''}`),
        offerIfAnswered(el('button', {
          type: 'button',
          className: 'btn tiny',
          onclick: () => preferDisplay(display.id),
        }, display.isPreferred ? 'Chosen' : 'Use for projector'), ['setPreferredDisplay']))));
    } catch (error) {
      reportFailure('Listing the displays', error);
    }
  };

  const refreshNativeRig = async () => {
    if (hostAnswers('getRigStatus')) {
      try {
        showRigStatus(await nativeCall('getRigStatus'));
      } catch (error) {
        reportFailure('Reading the rig status', error);
      }
    }
    await refreshDisplays();
  };

  const preferDisplay = async (id) => {
    try {
      const reply = await nativeCall('setPreferredDisplay', id);
      if (reply && reply.rigStatus) showRigStatus(reply.rigStatus);
      if (reply && reply.error) notify(reply.error, { kind: 'error' });
      await refreshDisplays();
    } catch (error) {
      reportFailure('Choosing the display', error);
    }
  };

  const openProjector = async () => {
    if (!hasNativeHost()) {
      browserProjector = window.open('visuals/screen.html', 'klv-projector', 'popup,width=1280,height=720');
      return;
    }
    try {
      showRigStatus(await nativeCall('openProjector'));
    } catch (error) {
      reportFailure('Opening the projector', error);
    }
  };

  const closeProjector = async () => {
    if (!hasNativeHost()) {
      if (browserProjector) browserProjector.close();
      browserProjector = null;
      return;
    }
    try {
      showRigStatus(await nativeCall('closeProjector'));
    } catch (error) {
      reportFailure('Closing the projector', error);
    }
  };

  $('projector-btn').addEventListener('click', () => (projectorOpen ? closeProjector() : openProjector()));
  $('projector-open-btn').addEventListener('click', openProjector);
  $('projector-close-btn').addEventListener('click', closeProjector);
  $('rig-refresh-btn').addEventListener('click', refreshNativeRig);
  $('render-scale').addEventListener('change', (event) => setRenderScale(Number(event.target.value)));

  // A display was plugged in: offer to put the projector there.
  const displayDetected = (info) => {
    if (!info || typeof info !== 'object') return;
    const name = String(info.name || 'A new display');
    const size = info.width && info.height ? ` (${info.width}×${info.height})` : '';
    const canMove = hostAnswers('setPreferredDisplay') && hostAnswers('openProjector');
    notify(`${name}${size} connected`, {
      timeoutMs: 15000,
      action: canMove ? {
        label: 'Open projector there',
        run: async () => {
          await preferDisplay(info.id);
          await openProjector();
        },
      } : null,
    });
    refreshNativeRig();
  };

  refreshNativeRig();
  return {
    refreshNativeRig,
    showRigStatus,
    openProjector,
    displayDetected,
    lastRigStatus: () => lastStatus,
  };
}
