// The OSC input in the remote panel: its switch and port, which the host
// keeps, and its status (listening, paired senders, dropped messages).

import { readOscForm, oscStatusRows } from '../osc-settings.js';
import { hostAnswers, nativeCall } from '../native.js';
import { $, notify, reportFailure, setStatusList } from './dom.js';

const STATUS_REFRESH_MS = 2000;

export function setupOscPanel() {
  const fillForm = (config) => {
    $('osc-enabled').checked = config.enabled === true;
    $('osc-port').value = String(config.port ?? 9000);
  };
  const refresh = async () => {
    if (!hostAnswers('getOscStatus')) return;
    try {
      const status = await nativeCall('getOscStatus');
      if (status) setStatusList($('osc-status'), oscStatusRows(status));
    } catch (error) {
      reportFailure('Reading the OSC status', error);
    }
  };

  $('osc-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const result = readOscForm({ enabled: $('osc-enabled').checked, port: $('osc-port').value });
    for (const slot of document.querySelectorAll('#osc-form [data-error]')) {
      slot.textContent = result.ok ? '' : result.errors[slot.dataset.error] || '';
    }
    if (!result.ok) return;
    try {
      const stored = await nativeCall('setOscConfig', result.config);
      if (stored) fillForm(stored);
      if (stored && stored.error) notify(stored.error, { kind: 'error' });
      else notify(result.config.enabled ? `OSC input is on, port ${result.config.port}` : 'OSC input is off');
    } catch (error) {
      reportFailure('Applying the OSC settings', error);
    }
    refresh();
  });

  if (hostAnswers('getOscConfig')) {
    nativeCall('getOscConfig').then((config) => config && fillForm(config),
      (error) => reportFailure('Reading the OSC settings', error));
  }
  refresh();
  if (hostAnswers('getOscStatus')) setInterval(refresh, STATUS_REFRESH_MS);
}
