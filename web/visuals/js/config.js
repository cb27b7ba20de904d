// The console's song list. The desktop host reads the song entries from this
// text to count and sync the audio: every text of the form `file` + colon + a
// quoted path under music/ counts as a song, in comments too, so keep that
// form for songs only.

export const SONGS = Object.freeze([
  Object.freeze({ id: 'neon-drive', title: 'Neon Drive', file: 'music/neon-drive.ogg', bpm: 124 }),
  Object.freeze({ id: 'pulse-grid', title: 'Pulse Grid', file: 'music/pulse-grid.ogg', bpm: 128 }),
  Object.freeze({ id: 'deep-orbit', title: 'Deep Orbit', file: 'music/deep-orbit.ogg', bpm: 100 }),
  Object.freeze({ id: 'slow-tide', title: 'Slow Tide', file: 'music/slow-tide.ogg', bpm: 84 }),
]);

export function songByFile(file) {
  return SONGS.find((song) => song.file === file) || null;
}
