window.KLV_CONFIG = {
  songs: [
    { title: "A", file: "music/a.mp3" },
    { title: "B", file: "music/b.mp3" }
  ]
};
