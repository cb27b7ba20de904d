import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formValuesForRow, nodeRows } from '../../web/visuals/js/lighting-nodes.js';

const OLAD = {
  protocol: 'artnet', ip: '10.0.0.2', shortName: 'OLA - ArtNet node', longName: 'OLA - ArtNet node long',
  universes: [3, 1, 2], mac: '02:42:ac:11:00:02',
};

test('discovery replies become rows to choose from, and a chosen row fills address and first universe', () => {
  const rows = [
    { name: 'a node', reply: { nodes: [OLAD] },
      expected: { error: '', empty: '', rows: [{ name: 'OLA - ArtNet node', detail: '10.0.0.2 · universe 3, 1, 2 · 02:42:ac:11:00:02',
        title: 'OLA - ArtNet node long', host: '10.0.0.2', universe: 3 }] } },
    { name: 'no short name, no ports', reply: { nodes: [{ ...OLAD, shortName: '', universes: [] }] },
      expected: { error: '', empty: '', rows: [{ name: 'OLA - ArtNet node long', detail: '10.0.0.2 · no ports · 02:42:ac:11:00:02',
        title: 'OLA - ArtNet node long', host: '10.0.0.2', universe: null }] } },
    { name: 'nodes without an address are left out',
      reply: { nodes: [null, { ...OLAD, ip: '' }, { ...OLAD, ip: 7 }, 'x'] },
      expected: { error: '', empty: 'No Art-Net node answered', rows: [] } },
    { name: 'nothing answered', reply: { nodes: [] }, expected: { error: '', empty: 'No Art-Net node answered', rows: [] } },
    { name: 'the port is held', reply: { error: 'UDP port 6454 is held by another program: close it to find Art-Net nodes.' },
      expected: { error: 'UDP port 6454 is held by another program: close it to find Art-Net nodes.', rows: [] } },
    { name: 'no reply', reply: undefined, expected: { error: '', empty: 'No Art-Net node answered', rows: [] } },
  ];
  for (const row of rows) assert.deepEqual(nodeRows(row.reply), row.expected, row.name);

  const [chosen] = nodeRows({ nodes: [OLAD] }).rows;
  assert.deepEqual(formValuesForRow(chosen), { host: '10.0.0.2', universe: '3' });
  const [portless] = nodeRows({ nodes: [{ ...OLAD, universes: [] }] }).rows;
  assert.deepEqual(formValuesForRow(portless), { host: '10.0.0.2' });
});
