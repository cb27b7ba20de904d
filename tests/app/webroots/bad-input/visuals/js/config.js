window.KLV_CONFIG = { songs: [
  { title: 'Fault Line', file: 'music/fault-line.mp3' },
] };
