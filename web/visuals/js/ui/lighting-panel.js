// The lighting panel: edits the Art-Net and sACN settings the host keeps,
// shows the sender's status and fires the test flash. `outputOn` tells the
// animation loop whether to send frames.

import {
  ARTNET_MODES, LIGHT_PROTOCOLS, protocolOf, protocolOutputs, readArtNetForm, readSacnForm,
} from '../lighting.js';
import { hostAnswers, nativeCall } from '../native.js';
import { $, el, notify, reportFailure, setStatusList } from './dom.js';
import { setupNodeFinder } from './node-finder.js';

const STATUS_REFRESH_MS = 2000;

export function setupLightingPanel() {
  const panel = { outputOn: false };
  // The last known state of each sender; the page sends frames while either is on.
  const outputs = { artNet: false, sacn: false };
  $('light-protocol').replaceChildren(...LIGHT_PROTOCOLS.map((p) => el('option', { value: p.name }, p.label)));
  const fillSacn = (sacn) => {
    $('sacn-universe').value = String(sacn.universe ?? 1);
    $('sacn-priority').value = String(sacn.priority ?? 100);
    $('sacn-host').value = String(sacn.host ?? '');
    $('sacn-source-name').value = String(sacn.sourceName ?? 'KLV Varar');
  };
  const sacnLine = (sacn) => {
    if (!sacn) return 'not in this host';
    const destination = sacn.host || `multicast 239.255.${(sacn.universe >> 8) & 0xff}.${sacn.universe & 0xff}`;
    return `${sacn.enabled ? 'on' : 'off'}, universe ${sacn.universe} to ${destination}:5568, priority ${sacn.priority}`;
  };
  let sacnState = null;
  $('artnet-mode').replaceChildren(...ARTNET_MODES.map((mode) => el('option', { value: mode.name }, mode.label)));
  const dimmer = $('artnet-dimmer');
  const showDimmer = () => { $('artnet-dimmer-value').textContent = `${dimmer.value}%`; };
  dimmer.addEventListener('input', showDimmer);

  const fillForm = (status) => {
    $('artnet-enabled').checked = status.enabled === true || outputs.sacn;
    $('light-protocol').value = protocolOf(status.enabled === true, outputs.sacn);
    $('artnet-host').value = String(status.host ?? '');
    $('artnet-universe').value = String(status.universe ?? 0);
    $('artnet-start').value = String(status.startChannel ?? 1);
    $('artnet-mode').value = String(status.mode ?? 'wash4');
    dimmer.value = String(Math.round(Number(status.masterDimmer ?? 0.85) * 100));
    showDimmer();
  };

  const showStatus = (status) => {
    outputs.artNet = status.enabled === true;
    panel.outputOn = outputs.artNet || outputs.sacn;
    setStatusList($('artnet-status'), [
      ['Output', status.enabled ? 'on' : 'off'],
      ['Destination', `${status.host}:${status.port ?? 6454}, universe ${status.universe}`],
      ['sACN', sacnLine(sacnState)],
      ['Layout', `${status.mode}, channels ${status.startChannel}–${Number(status.startChannel) + Number(status.channelCount || 0) - 1}`],
      ['Packets sent', String(status.packetsSent ?? 0)],
      ['Socket', status.ready ? 'ready' : 'not ready'],
      ['Last error', status.lastError || 'none'],
    ]);
    const chip = $('chip-lights');
    chip.textContent = panel.outputOn ? 'Lights on' : 'Lights off';
    chip.classList.toggle('on', panel.outputOn);
    chip.classList.toggle('warn', Boolean(status.lastError));
  };

  const refresh = async ({ fill = false } = {}) => {
    if (!hostAnswers('getArtNetStatus')) return;
    try {
      if (fill && hostAnswers('getSacnConfig')) {
        sacnState = await nativeCall('getSacnConfig');
        if (sacnState) fillSacn(sacnState);
        outputs.sacn = sacnState?.enabled === true;
      }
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
    const wanted = protocolOutputs($('light-protocol').value, $('artnet-enabled').checked);
    const withSacn = hostAnswers('setSacnConfig');
    const result = readArtNetForm({
      enabled: withSacn ? wanted.artNet : $('artnet-enabled').checked,
      host: $('artnet-host').value,
      universe: $('artnet-universe').value,
      startChannel: $('artnet-start').value,
      mode: $('artnet-mode').value,
      masterDimmer: String(Number(dimmer.value) / 100),
    });
    const sacnResult = readSacnForm({
      enabled: wanted.sacn,
      universe: $('sacn-universe').value,
      priority: $('sacn-priority').value,
      host: $('sacn-host').value,
      sourceName: $('sacn-source-name').value,
    });
    const sacnErrors = withSacn && !sacnResult.ok ? sacnResult.errors : {};
    for (const slot of document.querySelectorAll('#artnet-form [data-error]')) {
      const key = slot.dataset.error;
      const errors = key.startsWith('sacn-') ? sacnErrors : (result.errors || {});
      slot.textContent = errors[key.replace(/^sacn-/, '')] || '';
    }
    if (!result.ok || Object.keys(sacnErrors).length) return;
    try {
      // sACN first, so that the status shown below already tells of it.
      if (withSacn) {
        sacnState = await nativeCall('setSacnConfig', sacnResult.config);
        if (sacnState) fillSacn(sacnState);
        outputs.sacn = sacnState?.enabled === true;
        if (sacnState && sacnState.error) notify(sacnState.error, { kind: 'error' });
      }
      const status = await nativeCall('setArtNetConfig', result.config);
      if (status) {
        fillForm(status);
        showStatus(status);
      }
      if (status && status.error) notify(status.error, { kind: 'error' });
      else if (!sacnState?.error) notify(panel.outputOn ? 'Lighting output is on' : 'Lighting settings saved');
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
