#!/usr/bin/env python3
"""Serves the web root on 127.0.0.1 for the documentation screenshots.

It answers the few paths the desktop host adds, so the pages look as they do
inside KLV Varar: the remote's short paths, a fixed remote state, and a page
that stores a demo show as the console's working show.
Usage: screenshot-server.py WEB_ROOT PORT STATE_JSON_FILE SHOW_FILE
"""
import functools
import http.server
import json
import sys

web_root, port, state_file, show_file = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ALIASES = {"/remote": "/visuals/remote.html", "/js/remote.js": "/visuals/js/remote.js"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".js": "application/javascript"}

    def log_message(self, *args):
        pass

    def send_text(self, body, content_type):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/__klv_remote_state":
            with open(state_file, encoding="utf-8") as f:
                return self.send_text(f.read(), "application/json; charset=utf-8")
        if self.path == "/__seed":
            with open(show_file, encoding="utf-8") as f:
                show = f.read()
            script = ("localStorage.setItem('klv.workingShow', %s);"
                      "localStorage.setItem('klv.tourSeen', '1');"
                      "document.title = 'seeded';") % json.dumps(show)
            return self.send_text("<!doctype html><script>%s</script>" % script, "text/html; charset=utf-8")
        self.path = ALIASES.get(self.path, self.path)
        return super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=web_root))
server.serve_forever()
