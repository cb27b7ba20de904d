// The Lights panel's "Find nodes": asks the host which Art-Net nodes answer,
// lists them, and fills the node address and universe fields with the one
// chosen (Apply then sends the settings, as for a typed address).

import { formValuesForRow, nodeRows } from '../lighting-nodes.js';
import { nativeCall } from '../native.js';
import { $, el, notify, reportFailure } from './dom.js';

const DISCOVERY_TIMEOUT_MS = 1500;

export function setupNodeFinder() {
  const button = $('artnet-find');
  const list = $('artnet-nodes');
  const status = $('artnet-nodes-status');

  const choose = (row) => {
    const values = formValuesForRow(row);
    $('artnet-host').value = values.host;
    if (values.universe !== undefined) $('artnet-universe').value = values.universe;
    notify(`${row.name} filled in: Apply sends to it`);
  };

  button.addEventListener('click', async () => {
    button.disabled = true;
    status.textContent = 'Looking for nodes…';
    try {
      const { error, rows, empty } = nodeRows(await nativeCall('discoverLightingNodes', { timeoutMs: DISCOVERY_TIMEOUT_MS }));
      list.replaceChildren(...rows.map((row) => el('li', {},
        el('button', { type: 'button', className: 'btn node-row', title: row.title, onclick: () => choose(row) },
          el('strong', {}, row.name), ' ', el('span', {}, row.detail)))));
      status.textContent = error || empty || `${rows.length} found`;
      if (error) notify(error, { kind: 'error' });
    } catch (error) {
      status.textContent = '';
      reportFailure('Finding lighting nodes', error);
    } finally {
      button.disabled = false;
    }
  });
}
