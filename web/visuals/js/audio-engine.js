// The audio graph: songs through a media element served by the host (byte
// ranges make seeking work), or a microphone or line input through
// getUserMedia, both measured by one analyser.

import { SILENT_BANDS, computeBands, smoothBands } from './audio-bands.js';

export class AudioEngine {
  constructor(element) {
    this.element = element;
    this.context = null;
    this.analyser = null;
    this.spectrum = null;
    this.mediaSource = null;
    this.micStream = null;
    this.micSource = null;
    this.source = 'none';
    this.bands = { ...SILENT_BANDS };
    this.lastRead = 0;
  }

  ensureContext() {
    if (this.context) return this.context;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    this.context = new Context();
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = 2048;
    this.analyser.smoothingTimeConstant = 0.55;
    this.spectrum = new Uint8Array(this.analyser.frequencyBinCount);
    // The analyser must reach the destination to be processed everywhere, but
    // silently: a microphone must never feed back into the speakers.
    const mute = this.context.createGain();
    mute.gain.value = 0;
    this.analyser.connect(mute);
    mute.connect(this.context.destination);
    return this.context;
  }

  async playSong(file) {
    this.stopMicrophone();
    const context = this.ensureContext();
    if (context && !this.mediaSource) {
      this.mediaSource = context.createMediaElementSource(this.element);
      this.mediaSource.connect(context.destination);
      this.mediaSource.connect(this.analyser);
    }
    if (context && context.state === 'suspended') await context.resume();
    if (file && this.element.getAttribute('src') !== file) {
      this.element.src = file;
      this.element.loop = true;
    }
    this.source = 'song';
    await this.element.play();
  }

  pause() {
    this.element.pause();
  }

  get playing() {
    return !this.element.paused && !this.element.ended;
  }

  // Listens to an input; `preferredName` (a device name from the host) picks
  // the browser device whose label contains it, else the default input.
  async useMicrophone(preferredName = '') {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      throw new Error('This browser gives the page no audio input');
    }
    const context = this.ensureContext();
    if (!context) throw new Error('This browser has no Web Audio');
    if (context.state === 'suspended') await context.resume();
    const deviceId = await this.findDeviceId(preferredName);
    const audio = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
    if (deviceId) audio.deviceId = { exact: deviceId };
    const stream = await navigator.mediaDevices.getUserMedia({ audio });
    this.stopMicrophone();
    this.element.pause();
    this.micStream = stream;
    this.micSource = context.createMediaStreamSource(stream);
    this.micSource.connect(this.analyser);
    this.source = 'mic';
    const [track] = stream.getAudioTracks();
    return track ? track.label : '';
  }

  async findDeviceId(name) {
    if (!name || !navigator.mediaDevices.enumerateDevices) return '';
    const wanted = name.toLowerCase();
    const devices = await navigator.mediaDevices.enumerateDevices();
    const match = devices.find((d) => d.kind === 'audioinput' && d.label && d.label.toLowerCase().includes(wanted));
    return match ? match.deviceId : '';
  }

  stopMicrophone() {
    if (this.micSource) this.micSource.disconnect();
    if (this.micStream) for (const track of this.micStream.getTracks()) track.stop();
    this.micSource = null;
    this.micStream = null;
    if (this.source === 'mic') this.source = 'none';
  }

  // Smoothed band levels now; silence while nothing plays.
  readBands(now, gain = 1) {
    const dt = this.lastRead ? now - this.lastRead : 16;
    this.lastRead = now;
    let raw = SILENT_BANDS;
    const live = this.source === 'mic' || (this.source === 'song' && this.playing);
    if (this.analyser && live) {
      this.analyser.getByteFrequencyData(this.spectrum);
      raw = computeBands(this.spectrum, this.context.sampleRate, this.analyser.fftSize, gain);
    }
    this.bands = smoothBands(this.bands, raw, dt);
    return this.bands;
  }
}
