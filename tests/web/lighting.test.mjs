import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildArtNetFrame, protocolOf, protocolOutputs, readArtNetForm, readSacnForm,
} from '../../web/visuals/js/lighting.js';

const LOOK = {
  colorA: [255, 0, 0], colorB: [0, 0, 255], intensity: 0.8, blackout: false, burst: 0.25, bass: 0.5, mid: 0.25, high: 0.125,
};

test('a frame carries both colours, intensity, blackout, burst and the bands in range', () => {
  const rows = [
    { name: 'plain look', look: LOOK,
      expected: { r1: 255, g1: 0, b1: 0, r2: 0, g2: 0, b2: 255, intensity: 0.8, blackout: 0, burst: 0.25, bass: 0.5, mid: 0.25, high: 0.125 } },
    { name: 'values out of range are forced in', look: { ...LOOK, colorA: [300, -5, Number.NaN], intensity: 7, burst: -1, bass: Number.POSITIVE_INFINITY },
      expected: { r1: 255, g1: 0, b1: 0, r2: 0, g2: 0, b2: 255, intensity: 1, blackout: 0, burst: 0, bass: 0, mid: 0.25, high: 0.125 } },
    { name: 'blackout is sent whole, never halfway', look: { ...LOOK, blackout: true },
      expected: { r1: 255, g1: 0, b1: 0, r2: 0, g2: 0, b2: 255, intensity: 0.8, blackout: 1, burst: 0.25, bass: 0.5, mid: 0.25, high: 0.125 } },
    { name: 'a missing second colour repeats the first', look: { ...LOOK, colorB: undefined, intensity: 0.12345 },
      expected: { r1: 255, g1: 0, b1: 0, r2: 255, g2: 0, b2: 0, intensity: 0.123, blackout: 0, burst: 0.25, bass: 0.5, mid: 0.25, high: 0.125 } },
  ];
  for (const row of rows) assert.deepEqual(buildArtNetFrame(row.look), row.expected, row.name);
});

const FORM = { enabled: true, host: '192.168.1.50', universe: '3', startChannel: '17', mode: 'par6', masterDimmer: '0.85' };

test('a filled-in lighting form becomes the configuration the host takes', () => {
  assert.deepEqual(readArtNetForm(FORM), {
    ok: true,
    config: { enabled: true, host: '192.168.1.50', universe: 3, startChannel: 17, mode: 'par6', masterDimmer: 0.85 },
  });
  assert.equal(readArtNetForm({ ...FORM, host: ' 10.0.0.7\n', enabled: 'true' }).config.host, '10.0.0.7');
  assert.equal(readArtNetForm({ ...FORM, enabled: 'true' }).config.enabled, false);
});

test('each wrong field is named instead of being corrected', () => {
  const rows = [
    { name: 'three octets', field: 'host', value: '10.0.0' },
    { name: 'octet above 255', field: 'host', value: '256.1.1.1' },
    { name: 'host name', field: 'host', value: 'stage-node' },
    { name: 'empty host', field: 'host', value: ' ' },
    { name: 'leading zero octet', field: 'host', value: '10.0.0.07' },
    { name: 'universe 16', field: 'universe', value: '16' },
    { name: 'negative universe', field: 'universe', value: '-1' },
    { name: 'fractional universe', field: 'universe', value: '1.5' },
    { name: 'start channel 0', field: 'startChannel', value: '0' },
    { name: 'start channel 481', field: 'startChannel', value: '481' },
    { name: 'mode in capitals', field: 'mode', value: 'Wash4' },
    { name: 'dimmer above 1', field: 'masterDimmer', value: '1.2' },
    { name: 'dimmer not a number', field: 'masterDimmer', value: 'abc' },
    { name: 'dimmer left empty', field: 'masterDimmer', value: '' },
  ];
  for (const row of rows) {
    const result = readArtNetForm({ ...FORM, [row.field]: row.value });
    assert.equal(result.ok, false, row.name);
    assert.deepEqual(Object.keys(result.errors), [row.field], row.name);
  }
});

const SACN = { enabled: true, universe: '7', priority: '150', host: '', sourceName: 'FOH' };

test('the sACN fields become the configuration the host takes, or name what is wrong', () => {
  assert.deepEqual(readSacnForm(SACN), {
    ok: true, config: { enabled: true, universe: 7, priority: 150, host: '', sourceName: 'FOH' },
  });
  assert.equal(readSacnForm({ ...SACN, host: ' 10.0.0.60 ' }).config.host, '10.0.0.60');
  assert.equal(readSacnForm({ ...SACN, sourceName: 'é'.repeat(31) + 'a' }).ok, true, '63 bytes');
  const rows = [
    { name: 'universe 0', field: 'universe', value: '0' },
    { name: 'universe 64000', field: 'universe', value: '64000' },
    { name: 'priority 201', field: 'priority', value: '201' },
    { name: 'host name', field: 'host', value: 'stage-node' },
    { name: 'empty source name', field: 'sourceName', value: '  ' },
    { name: 'source name of 64 bytes', field: 'sourceName', value: 'é'.repeat(32) },
  ];
  for (const row of rows) {
    const result = readSacnForm({ ...SACN, [row.field]: row.value });
    assert.equal(result.ok, false, row.name);
    assert.deepEqual(Object.keys(result.errors), [row.field], row.name);
  }
});

test('the protocol choice switches each sender, and the senders show the choice', () => {
  const rows = [
    { protocol: 'artnet', on: true, expected: { artNet: true, sacn: false } },
    { protocol: 'sacn', on: true, expected: { artNet: false, sacn: true } },
    { protocol: 'both', on: true, expected: { artNet: true, sacn: true } },
    { protocol: 'both', on: false, expected: { artNet: false, sacn: false } },
    { protocol: 'unknown', on: true, expected: { artNet: true, sacn: false } },
  ];
  for (const row of rows) {
    assert.deepEqual(protocolOutputs(row.protocol, row.on), row.expected, `${row.protocol} ${row.on}`);
    if (row.on && row.protocol !== 'unknown') assert.equal(protocolOf(row.expected.artNet, row.expected.sacn), row.protocol);
  }
  assert.equal(protocolOf(false, false), 'artnet');
});
