// The LAN stage remote switch: shows the address phones open, as text and
// as a QR code.

import qrcode from '../../../vendor/qrcode-generator/qrcode.js';
import { hostAnswers, hostLacks, nativeCall } from '../native.js';
import { $, notify, reportFailure } from './dom.js';

function drawQr(canvas, text) {
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (!text) return;
  const qr = qrcode(0, 'M');
  qr.addData(text);
  qr.make();
  const count = qr.getModuleCount();
  // Four modules of quiet zone on each side keep phone cameras reading it.
  const cell = Math.floor(canvas.width / (count + 8));
  const offset = Math.floor((canvas.width - cell * count) / 2);
  ctx.fillStyle = '#000000';
  for (let row = 0; row < count; row += 1) {
    for (let col = 0; col < count; col += 1) {
      if (qr.isDark(row, col)) ctx.fillRect(offset + col * cell, offset + row * cell, cell, cell);
    }
  }
}

export function setupRemotePanel() {
  const toggle = $('lan-toggle');
  const offText = hostLacks('setLanRemote') ? 'The stage remote is not available in this host.' : 'The remote is off.';

  const showLanStatus = (status) => {
    if (!status || typeof status !== 'object') return;
    const on = status.enabled === true && typeof status.url === 'string' && status.url !== '';
    toggle.checked = on;
    $('lan-url').textContent = on ? status.url : '';
    $('lan-qr').hidden = !on;
    if (on) drawQr($('lan-qr'), status.url);
    $('lan-status').textContent = on
      ? 'Phones on the venue network open this address or scan the code.'
      : offText;
    $('chip-lan').textContent = on ? 'Remote on' : 'Remote off';
    $('chip-lan').classList.toggle('on', on);
  };

  toggle.addEventListener('change', async () => {
    const wanted = toggle.checked;
    $('lan-status').textContent = wanted ? 'Starting the remote…' : 'Stopping the remote…';
    toggle.disabled = true;
    try {
      const status = await nativeCall('setLanRemote', wanted);
      showLanStatus(status);
      if (wanted && !status.enabled) notify('The stage remote could not start: no network port was free', { kind: 'error' });
      else if (status.error) notify(status.error, { kind: 'error' });
    } catch (error) {
      toggle.checked = !wanted;
      reportFailure('Switching the stage remote', error);
    } finally {
      toggle.disabled = false;
    }
  });

  if (hostAnswers('getLanRemoteStatus')) {
    nativeCall('getLanRemoteStatus').then(showLanStatus, (error) => reportFailure('Reading the remote status', error));
  } else {
    showLanStatus({ enabled: false });
  }
  return { showLanStatus };
}
