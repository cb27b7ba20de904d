// The show console page. Builds the live state, the renderer and the panels,
// publishes the globals that the desktop host and its self-test use, and runs
// the animation loop that drives the visuals, the projector and the lights.

import { SCENES } from './scenes.js';
import { SHADER_SCENES } from './gpu-scenes.js';
import { JAM_RECIPES, JamEngine } from './jam.js';
import { ShowState } from './show-state.js';
import { parseShowPackage, serializeShow } from './show-file.js';
import { hexToRgb } from './colors.js';
import { songByFile } from './config.js';
import { LIGHT_FRAMES_PER_SECOND, buildArtNetFrame } from './lighting.js';
import { FramePacer } from './pacer.js';
import { MAX_BPM, MIN_BPM } from './tempo.js';
import { RemoteStatePublisher, buildRemoteState } from './remote-state.js';
import { parseDeepLink } from './deep-link.js';
import { VIEW_CHANNEL, frameMessage, readProjectorFramesMessage } from './view-sync.js';
import { PreviewPacing } from './preview.js';
import { Renderer } from './renderer.js';
import { AudioEngine } from './audio-engine.js';
import { hasNativeHost, nativeCall, nativeSend, nativeVersion } from './native.js';
import { $, gateHostControls, notify, reportFailure } from './ui/dom.js';
import { buildSceneButtons, setupPerformance } from './ui/performance.js';
import { SHOW_CONTEXT, saveShowToVault, setupShowPanel } from './ui/show-panel.js';
import { setupAudioPanel } from './ui/audio-panel.js';
import { setupLightingPanel } from './ui/lighting-panel.js';
import { audioSyncProgress, setupCratePanel } from './ui/crate-panel.js';
import { setupRigPanel } from './ui/rig-panel.js';
import { setupMidiPanel } from './ui/midi-panel.js';
import { setupRemotePanel } from './ui/remote-panel.js';
import { setupOscPanel } from './ui/osc-panel.js';
import { setupTabs } from './ui/tabs.js';
import { setupTour } from './ui/tour.js';

const WORKING_SHOW_KEY = 'klv.workingShow';
// When the window is hidden or minimised the browser stops animation frames;
// a timer then keeps the lights and the projector following the show.
const STALL_MS = 100;

const show = new ShowState({ scenes: SCENES, now: () => performance.now() });
let loadingShow = false;

function loadShow(doc) {
  loadingShow = true;
  try {
    show.loadDocument(doc);
  } finally {
    loadingShow = false;
  }
}

function restoreWorkingShow() {
  let text = null;
  try {
    text = localStorage.getItem(WORKING_SHOW_KEY);
  } catch {
    return;
  }
  const parsed = text ? parseShowPackage(text, SHOW_CONTEXT) : null;
  if (parsed && parsed.ok) loadShow(parsed.show);
}

// Takes a show package from a file, the vault, the crate or the host. A text
// that is not a valid show is refused with a message and changes nothing.
function importShowPackage(text) {
  const parsed = parseShowPackage(typeof text === 'string' ? text : '', SHOW_CONTEXT);
  if (!parsed.ok) {
    notify(`Show not loaded: ${parsed.error}`, { kind: 'error', timeoutMs: 8000 });
    return { ok: false, error: parsed.error };
  }
  loadShow(parsed.show);
  notify(`Loaded “${parsed.show.projectName}” (${parsed.show.cues.length} cues)`, { kind: 'ok' });
  return { ok: true, projectName: parsed.show.projectName };
}

async function openDeepLink(url) {
  const link = parseDeepLink(url);
  if (link.kind === 'scene') {
    if (!show.act(`scene:${link.name}`)) notify(`The link names no scene of this console: ${link.name}`, { kind: 'error' });
    return;
  }
  if (link.kind === 'show') {
    try {
      const reply = await nativeCall('pullCloudShow', link.id);
      if (reply && reply.ok) importShowPackage(reply.packageJson);
      else notify(`The linked show “${link.id}” could not be found`, { kind: 'error' });
    } catch (error) {
      reportFailure('Opening the linked show', error);
    }
    return;
  }
  notify(`This link is not one the console understands: ${String(url ?? '').slice(0, 120)}`, { kind: 'error' });
}

function safely(name, setUp) {
  try {
    return setUp();
  } catch (error) {
    notify(`${name} could not start: ${error.message}`, { kind: 'error', timeoutMs: 0 });
    return null;
  }
}

restoreWorkingShow();

// The panels, each set up below; a panel that failed to start stays null, and
// the callbacks that reach it do nothing.
let stageControls = null;
let showPanel = null;
let audioPanel = null;
let lightingPanel = null;
let remotePanel = null;
let cratePanel = null;
let rigPanel = null;
let midiPanel = null;
let tour = null;

const saveShow = () => saveShowToVault(show, { onSaved: () => showPanel && showPanel.refreshVault() });

// Globals read by the host and its self-test; they exist as soon as this
// module has run, since a hidden window never gets an animation frame.
window.ZAROzorere = { SCENES, version: nativeVersion() || 'browser' };
window.KLVGpuScenes = { SHADER_SCENES };
window.KLVShow = { JAM_RECIPES };
buildSceneButtons(show);
const renderer = new Renderer($('stage'));
window.renderer = renderer;
const preview = new PreviewPacing();
window.show = {
  state: show.state,
  act: (name) => show.act(name),
  connectMidi: () => (midiPanel ? midiPanel.connectMidi() : Promise.resolve(false)),
  save: saveShow,
  toDocument: () => show.toDocument(),
};
window.KLVConsole = {
  refreshNativeRig: () => (rigPanel ? rigPanel.refreshNativeRig() : undefined),
  openDeepLink,
  importShowPackage,
  audioSyncProgress: (done, total) => audioSyncProgress(done, total),
};
window.__klvRemoteAction = (act) => {
  if (show.act(act)) return;
  const text = String(act).slice(0, 64);
  const tempo = text.trim().startsWith('bpm:');
  notify(tempo ? `A remote asked for a tempo the console does not take (${MIN_BPM} to ${MAX_BPM} BPM): ${text}`
    : `A remote asked for an unknown action: ${text}`, { kind: 'error' });
};
window.__klvDisplayDetected = (info) => (rigPanel ? rigPanel.displayDetected(info) : undefined);
window.__klvAudioInputsChanged = (list) => (audioPanel ? audioPanel.inputsChanged(list) : undefined);

document.body.classList.toggle('native', hasNativeHost());
$('host-badge').textContent = hasNativeHost() ? `Desktop host ${nativeVersion()}` : 'Browser mode';
for (const note of document.querySelectorAll('.needs-host')) note.hidden = hasNativeHost();

const audio = new AudioEngine(Object.assign(document.createElement('audio'), { preload: 'auto' }));
const jam = new JamEngine();
const publisher = new RemoteStatePublisher((state) => nativeSend('pushRemoteState', state));
const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(VIEW_CHANNEL) : null;
if (channel) {
  channel.onmessage = (event) => {
    const reading = readProjectorFramesMessage(event.data);
    if (reading) preview.projectorReported(reading, performance.now());
  };
}

stageControls = safely('The performance controls', () => setupPerformance(show, {
  saveShow,
  toggleSong: () => audioPanel && audioPanel.toggleSong(),
  openProjector: () => rigPanel && rigPanel.openProjector(),
  openTour: () => tour && tour.open(),
}));
safely('The panels', setupTabs);
showPanel = safely('The show panel', () => setupShowPanel(show, { loadShow, importShowPackage, saveShow }));
audioPanel = safely('The audio panel', () => setupAudioPanel(show, audio, { isLoadingShow: () => loadingShow }));
lightingPanel = safely('The lighting panel', setupLightingPanel);
remotePanel = safely('The stage remote panel', setupRemotePanel);
safely('The OSC input', setupOscPanel);
cratePanel = safely('The crate panel', () => setupCratePanel({
  showRigStatus: (status) => rigPanel && rigPanel.showRigStatus(status),
  lastRigStatus: () => (rigPanel ? rigPanel.lastRigStatus() : null),
  importShowPackage,
}));
rigPanel = safely('The rig panel', () => setupRigPanel({
  showLanStatus: (status) => remotePanel && remotePanel.showLanStatus(status),
  showOffline: (on) => cratePanel && cratePanel.showOffline(on),
  setRenderScale: (scale) => { renderer.renderScale = scale; },
}));
midiPanel = safely('MIDI', () => setupMidiPanel(show));
tour = safely('The tour', setupTour);
gateHostControls(document);

function startJam(now) {
  const look = jam.start(show.state.settings.jamRecipe, now);
  show.setScene(look.scene);
  show.setColors(look.colorA, look.colorB);
  show.setIntensity(look.intensity);
}

// The live tempo as remotes see it, to a tenth of a beat per minute, so a
// clock's jitter does not push a new state every frame.
let remoteBpm = 0;
const publishRemoteState = () => publisher.publish(buildRemoteState(show.state, { bpm: remoteBpm }));
let autosaveTimer = 0;
show.subscribe((changed) => {
  publishRemoteState();
  if (changed.has('jamMode')) {
    if (show.state.jamMode) startJam(performance.now());
    else jam.stop();
  }
  if (changed.has('settings') && show.state.jamMode && jam.recipe && jam.recipe.name !== show.state.settings.jamRecipe) {
    startJam(performance.now());
  }
  if (changed.has('burst') && changed.size === 1) return;
  clearTimeout(autosaveTimer);
  autosaveTimer = setTimeout(() => {
    try {
      localStorage.setItem(WORKING_SHOW_KEY, serializeShow(show.toDocument()));
    } catch {
      // Storage may be full or switched off; the vault keeps saved shows.
    }
  }, 400);
});
publishRemoteState();

let lastTick = 0;
let modeShown = '';
const lightPacer = new FramePacer(LIGHT_FRAMES_PER_SECOND);
let blackoutSent = false;
// `draw` is false for the ticks that keep a hidden console going: nobody sees
// its preview then, but the lights and the projector still follow the show.
function tick(now, draw) {
  lastTick = now;
  const state = show.state;
  const bands = audio.readBands(now, state.settings.sensitivity);
  show.tempo.setOwnBpm(ownBpm(state));
  const tempo = show.tempo.read(now);
  const bpmTenths = Math.round(tempo.bpm * 10) / 10;
  if (bpmTenths !== remoteBpm) {
    remoteBpm = bpmTenths;
    publishRemoteState();
  }
  let beat = false;
  if (state.jamMode) {
    const event = jam.tick(now, bands.bass, tempo);
    if (event) {
      beat = event.beat;
      if (event.look) {
        show.setScene(event.look.scene);
        show.setColors(event.look.colorA, event.look.colorB);
        if (event.look.step === 0) show.setIntensity(event.look.intensity);
      }
      if (event.burst) show.triggerBurst(0.8);
    }
  }
  const look = {
    scene: state.scene,
    colorA: hexToRgb(state.colorA),
    colorB: hexToRgb(state.colorB),
    intensity: state.intensity,
    blackout: state.blackout ? 1 : 0,
    burst: show.burstLevel(now),
    bass: bands.bass,
    mid: bands.mid,
    high: bands.high,
    projectName: state.projectName,
  };
  if (draw && preview.due(look, now)) renderer.render(look, now / 1000);
  if (channel) channel.postMessage(frameMessage(look));
  if (lightingPanel && lightingPanel.outputOn) sendLights(look, now);
  if (!draw) return;
  if (stageControls) {
    stageControls.updateMeters(bands, now, beat, tempo);
    stageControls.showProjectorRate(preview.projectorRate(now));
  }
  if (renderer.mode !== modeShown) {
    modeShown = renderer.mode;
    $('stage-mode').textContent = modeShown === 'webgl' ? 'GPU' : '2D';
  }
}

// The console's own tempo: the beats jam mode hears, else the chosen song's.
function ownBpm(state) {
  const heard = state.jamMode ? jam.detector.bpm() : 0;
  if (heard > 0) return heard;
  const song = state.settings.audioSource === 'song' ? songByFile(state.song) : null;
  return song ? song.bpm : 0;
}

// Frames go out at the rate the host's sender transmits; the first frame of
// a blackout goes at once.
function sendLights(look, now) {
  const blackoutStarts = look.blackout === 1 && !blackoutSent;
  if (!lightPacer.due(now, { urgent: blackoutStarts })) return;
  blackoutSent = look.blackout === 1;
  nativeSend('sendArtNetFrame', buildArtNetFrame(look));
}

// The next frame is asked for first, so one failing frame cannot stop the show.
function frame(now) {
  requestAnimationFrame(frame);
  tick(now, true);
}
requestAnimationFrame(frame);
setInterval(() => {
  const now = performance.now();
  if (now - lastTick > STALL_MS) tick(now, false);
}, 1000 / 30);
renderer.warmUp();
