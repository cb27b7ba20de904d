// The lighting panel: edits the Art-Net settings the host keeps, shows the
// sender's status and fires the test flash. `outputOn` tells the animation
// loop whether to send frames.

import { ARTNET_MODES, readArtNetForm } from '../lighting.js';
import { hostAnswers, nativeCall } from '../native.js';
import { $, el, notify, reportFailure, setStatusList } from './dom.js';
import { setupNodeFinder } from './node-finder.js';

const STATUS_REFRESH_MS = 2000;

export function setupLightingPanel() {
  const panel = { outputOn: false };
  $('artnet-mode').replaceChildren(...ARTNET_MODES.map((mode) => el('option', { value: mode.name }, mode.label)));
  const dimmer = $('artnet-dimmer');
  const showDimmer = () => { $('artnet-dimmer-value').textContent = `${dimmer.value}%`; };
  dimmer.addEventListener('input', showDimmer);

  const fillForm = (status) => {
    $('artnet-enabled').checked = status.enabled === true;
    $('artnet-host').value = String(status.host ?? '');
    $('artnet-universe').value = String(status.universe ?? 0);
    $('artnet-start').value = String(status.startChannel ?? 1);
    $('artnet-mode').value = String(status.mode ?? 'wash4');
    dimmer.value = String(Math.round(Number(status.masterDimmer ?? 0.85) * 100));
    showDimmer();
  };

  const showStatus = (status) => {
    panel.outputOn = status.enabled === true;
    setStatusList($('artnet-status'), [
      ['Output', status.enabled ? 'on' : 'off'],
      ['Destination', `${status.host}:${status.port ?? 6454}, universe ${status.universe}`],
      ['Layout', `${status.mode}, channels ${status.startChannel}–${Number(status.startChannel) + Number(status.channelCount || 0) - 1}`],
      ['Packets sent', String(status.packetsSent ?? 0)],
      ['Socket', status.ready ? 'ready' : 'not ready'],
      ['Last error', status.lastError || 'none'],
    ]);
    const chip = $('chip-lights');
    chip.textContent = status.enabled ? 'Lights on' : 'Lights off';
    chip.classList.toggle('on', status.enabled === true);
    chip.classList.toggle('warn', Boolean(status.lastError));
  };

  const refresh = async ({ fill = false } = {}) => {
    if (!hostAnswers('getArtNetStatus')) return;
    try {
      const status = await nativeCall('getArtNetStatus');
      if (status) {
        if (fill) fillForm(status);
        showStatus(status);
      }
    } catch (error) {
      reportFailure('Reading the lighting status', error);
    }
  };

  $('artnet-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const result = readArtNetForm({
      enabled: $('artnet-enabled').checked,
      host: $('artnet-host').value,
      universe: $('artnet-universe').value,
      startChannel: $('artnet-start').value,
      mode: $('artnet-mode').value,
      masterDimmer: String(Number(dimmer.value) / 100),
    });
    for (const slot of document.querySelectorAll('#artnet-form [data-error]')) {
      slot.textContent = result.ok ? '' : result.errors[slot.dataset.error] || '';
    }
    if (!result.ok) return;
    try {
      const status = await nativeCall('setArtNetConfig', result.config);
      if (status) {
        fillForm(status);
        showStatus(status);
      }
      if (status && status.error) notify(status.error, { kind: 'error' });
      else notify(result.config.enabled ? 'Lighting output is on' : 'Lighting settings saved');
    } catch (error) {
      reportFailure('Applying the lighting settings', error);
    }
  });

  $('artnet-flash').addEventListener('click', async () => {
    try {
      const status = await nativeCall('testArtNetFlash');
      if (status) showStatus(status);
      notify('Test flash sent');
    } catch (error) {
      reportFailure('The test flash', error);
    }
  });

  setupNodeFinder();

  refresh({ fill: true });
  // The packet count and errors change while the show runs; follow them only
  // while a technician is looking at the panel.
  setInterval(() => {
    if (!$('panel-lights').hidden && !document.hidden) refresh();
  }, STATUS_REFRESH_MS);

  return panel;
}
