// The projector page: full-bleed rendering of what the console shows. The
// console sends its look on every frame through a BroadcastChannel; this page
// draws it and sends back its own frame rate. The class 'full' on the body
// hides the cursor and the controls.

import { SCENE_NAMES, SCENES } from './scenes.js';
import { Renderer } from './renderer.js';
import { VIEW_CHANNEL, projectorFramesMessage, readFrameMessage } from './view-sync.js';
import { FrameMeter } from './frame-meter.js';

const QUIET_MS = 2000;

const renderer = new Renderer(document.getElementById('screen'));
window.renderer = renderer;

let look = {
  scene: SCENES[0].name,
  colorA: [255, 42, 109],
  colorB: [5, 217, 232],
  intensity: 0.8,
  blackout: 0,
  burst: 0,
  bass: 0,
  mid: 0,
  high: 0,
  projectName: '',
};
let lastMessage = -Infinity;
const status = document.getElementById('screen-status');
const meter = new FrameMeter();
const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(VIEW_CHANNEL) : null;

if (channel) {
  channel.onmessage = (event) => {
    const next = readFrameMessage(event.data, SCENE_NAMES);
    if (!next) return;
    look = next;
    lastMessage = performance.now();
  };
} else {
  status.textContent = 'This browser cannot follow the console';
}

function frame(now) {
  requestAnimationFrame(frame);
  renderer.render(look, now / 1000);
  const reading = meter.frame(now);
  if (reading && channel) channel.postMessage(projectorFramesMessage(reading));
  const following = now - lastMessage < QUIET_MS;
  document.body.classList.toggle('following', following);
  status.textContent = following ? `${look.projectName} · ${look.scene}` : 'Waiting for the console…';
}
requestAnimationFrame(frame);
renderer.warmUp();

// Outside the desktop host the page offers the browser's own full screen;
// inside it the host puts the window on the projector and sets 'full'.
const toggleFull = () => {
  if (document.fullscreenElement) {
    document.exitFullscreen();
    return;
  }
  if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => document.body.classList.add('full'));
  } else {
    document.body.classList.add('full');
  }
};
document.getElementById('screen-full').addEventListener('click', toggleFull);
document.addEventListener('fullscreenchange', () => document.body.classList.toggle('full', Boolean(document.fullscreenElement)));
document.addEventListener('keydown', (event) => {
  if (event.key === 'f' || event.key === 'F') toggleFull();
  if (event.key === 'Escape' && !window.KLV_NATIVE_PROJECTOR) document.body.classList.remove('full');
});
