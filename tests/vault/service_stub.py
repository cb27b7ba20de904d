"""Stand-in for the product web service in tests.

Serves a directory on 127.0.0.1 over HTTP (or HTTPS with --cert and --key),
writes one line "GET <path>" per request to --log before answering, and
answers the paths given with --status PATH=CODE with that status and no body.
--behave PATH=delay:SECONDS answers that path after a pause; PATH=stall sends
the head and half the file, then nothing more; PATH=cut sends the head and
half the file, then closes the connection; PATH=endless sends a body without
a length that never ends; PATH=redirect:LOCATION answers 302 with that Location.
The chosen port is written to --port-file once the socket listens.
"""
import argparse
import ctypes
import functools
import http.server
import os
import signal
import ssl
import threading
import time


def exit_with_parent():
    """Ends the stub when the test that started it dies (a sanitizer halting
    it, say): the stub shares the test's output, and ctest would otherwise
    wait for that to close until its time-out."""
    parent = os.getppid()
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGTERM)
    if os.getppid() != parent:
        os._exit(0)


def main():
    exit_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--status", action="append", default=[])
    parser.add_argument("--behave", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    statuses = {}
    for rule in args.status:
        path, code = rule.rsplit("=", 1)
        statuses[path] = int(code)
    behaviours = dict(rule.rsplit("=", 1) for rule in args.behave)
    log_lock = threading.Lock()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(f"GET {self.path} {self.headers.get('User-Agent', '')}\n")
            if self.path in statuses:
                self.send_response(statuses[self.path])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            behaviour = behaviours.get(self.path, "")
            if behaviour.startswith("delay:"):
                time.sleep(float(behaviour[len("delay:"):]))
            elif behaviour == "stall":
                self.stall()
                return
            elif behaviour.startswith("redirect:"):
                self.send_response(302)
                self.send_header("Location", behaviour[len("redirect:"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            elif behaviour == "cut":
                self.cut()
                return
            elif behaviour == "endless":
                self.endless()
                return
            super().do_GET()

        # The whole file's length in the head, then only its first half.
        def send_half(self):
            with open(os.path.join(args.root, self.path.lstrip("/")), "rb") as file:
                content = file.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            self.wfile.write(content[: len(content) // 2])
            self.wfile.flush()

        def stall(self):
            self.send_half()
            # Held until the client gives up (the read then sees its close).
            self.connection.settimeout(120)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True

        def cut(self):
            self.send_half()
            self.close_connection = True

        def endless(self):
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"{" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True

        def log_message(self, *unused):
            pass

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            """A client that leaves in the middle of an answer is no fault here."""

    server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=args.root))
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
