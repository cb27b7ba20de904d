import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oscStatusRows, readOscForm } from '../../web/visuals/js/osc-settings.js';

test('the OSC form gives a port the host may take, or says which it wants', () => {
  const rows = [
    { name: 'the default', form: { enabled: true, port: '9000' }, config: { enabled: true, port: 9000 } },
    { name: 'lowest port', form: { enabled: false, port: '1024' }, config: { enabled: false, port: 1024 } },
    { name: 'highest port', form: { enabled: true, port: ' 65535 ' }, config: { enabled: true, port: 65535 } },
    { name: 'a privileged port', form: { enabled: true, port: '1023' } },
    { name: 'past the highest', form: { enabled: true, port: '65536' } },
    { name: 'a fraction', form: { enabled: true, port: '9000.5' } },
    { name: 'a negative port', form: { enabled: true, port: '-9000' } },
    { name: 'empty', form: { enabled: true, port: '' } },
    { name: 'a word', form: { enabled: true, port: 'osc' } },
  ];
  for (const row of rows) {
    const result = readOscForm(row.form);
    if (row.config) assert.deepEqual(result, { ok: true, config: row.config }, row.name);
    else assert.deepEqual(result, { ok: false, errors: { port: 'A port from 1024 to 65535' } }, row.name);
  }
});

test('the status says whether the input listens, and counts senders and drops', () => {
  assert.deepEqual(oscStatusRows({ enabled: true, port: 9000, listening: true, paired: 2, dropped: 5 }), [
    ['Input', 'listening on UDP 9000'], ['Paired senders', '2'], ['Dropped messages', '5'],
  ]);
  assert.deepEqual(oscStatusRows({ enabled: true, port: 9000, listening: false, paired: 0, dropped: 0 })[0],
    ['Input', 'port 9000 could not be opened']);
  assert.deepEqual(oscStatusRows({ enabled: false, port: 9000, listening: false })[0], ['Input', 'off']);
});
