// The audio panel: the song list, playback, the live input and the
// sensitivity of the band analysis.

import { SONGS, songByFile } from '../config.js';
import { hostAnswers, nativeCall } from '../native.js';
import { $, el, notify } from './dom.js';

// `isLoadingShow()` tells whether a song change comes from loading a show,
// which must not start the music.
export function setupAudioPanel(show, audio, { isLoadingShow }) {
  const player = audio.element;

  const renderSongs = () => {
    $('song-list').replaceChildren(...SONGS.map((song) => el('li', {
      className: song.file === show.state.song ? 'item current' : 'item',
    },
    el('span', { className: 'item-title' }, song.title),
    el('span', { className: 'item-meta' }, `${song.bpm} BPM`),
    el('button', { type: 'button', className: 'btn tiny', onclick: () => playSong(song.file) }, 'Play'))));
    const song = songByFile(show.state.song);
    $('song-now').textContent = song ? song.title : 'No song chosen';
  };

  const playSong = async (file) => {
    show.assign({ song: file });
    try {
      await audio.playSong(file);
      show.setSetting('audioSource', 'song');
    } catch (error) {
      notify(`The song did not start: ${error.message}`, { kind: 'error' });
    }
  };

  const toggleSong = () => {
    if (audio.playing) {
      audio.pause();
      return;
    }
    playSong(show.state.song || SONGS[0].file);
  };
  $('play-btn').addEventListener('click', toggleSong);
  const showPlaying = () => { $('play-btn').textContent = audio.playing ? 'Pause' : 'Play'; };
  for (const type of ['play', 'pause', 'ended', 'emptied']) player.addEventListener(type, showPlaying);
  player.addEventListener('error', () => notify('The song could not be loaded', { kind: 'error' }));

  show.subscribe((changed) => {
    if (changed.has('song')) {
      renderSongs();
      // Going to a cue plays its song; loading a show does not start music.
      if (show.state.song && !isLoadingShow() && show.state.settings.audioSource === 'song' && player.getAttribute('src') !== show.state.song) {
        playSong(show.state.song);
      }
    }
    if (changed.has('settings')) renderSensitivity();
  });
  renderSongs();

  const inputs = $('mic-input');
  // `reply` in getAudioInputs's shape, asked for or pushed by the host after
  // a change; the chosen input stays chosen while it is listed.
  const showInputs = (reply) => {
    const devices = Array.isArray(reply && reply.devices) ? reply.devices : [];
    const chosen = inputs.value;
    inputs.replaceChildren(el('option', { value: '' }, 'Default input'), ...devices.map((device) => el('option', {
      value: String(device.name || ''),
    }, `${device.name}${device.isDefault ? ' (default)' : ''}`)));
    if ([...inputs.options].some((option) => option.value === chosen)) inputs.value = chosen;
  };
  const listInputs = async () => {
    if (!hostAnswers('getAudioInputs')) return;
    try {
      showInputs(await nativeCall('getAudioInputs'));
    } catch {
      // The default input stays available.
    }
  };
  listInputs();

  $('mic-btn').addEventListener('click', async () => {
    if (audio.source === 'mic') {
      audio.stopMicrophone();
      $('mic-btn').textContent = 'Listen to input';
      $('mic-status').textContent = '';
      return;
    }
    try {
      const label = await audio.useMicrophone(inputs.value);
      show.setSetting('audioSource', 'mic');
      $('mic-btn').textContent = 'Stop listening';
      $('mic-status').textContent = `Listening to ${label || 'the default input'}`;
    } catch (error) {
      notify(`The input could not be opened: ${error.message}`, { kind: 'error' });
    }
  });

  const sensitivity = $('sensitivity');
  const renderSensitivity = () => {
    sensitivity.value = String(Math.round(show.state.settings.sensitivity * 100));
    $('sensitivity-value').textContent = `${show.state.settings.sensitivity.toFixed(2)}×`;
  };
  sensitivity.addEventListener('input', () => show.setSetting('sensitivity', Number(sensitivity.value) / 100));
  renderSensitivity();

  return { toggleSong, inputsChanged: showInputs };
}
