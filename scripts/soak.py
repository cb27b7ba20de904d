#!/usr/bin/env python3
"""Load suite for the real host: prints figures, judges nothing by time.

Usage: soak.py HOST_BINARY [SECONDS]   (run under a display and a session bus)

1. wrk with 1,000 connections for SECONDS (default 60) against the loopback
   listener: the console's files and 4 MiB ranged reads of a 64 MiB song,
   two rounds; errors, and the host's resident memory and open descriptors
   before, after the first and after the second round.
2. 500 idle connections and one with half a request head held open while the
   console keeps answering: files and ranges are served, a remote action
   reaches the page and the page's bridge publishes the new state.
3. The same load against the LAN listener (its allow-listed files), reached
   through 127.0.0.1 only.
"""
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SONG_NAME = "soak-song.ogg"
SONG_SIZE = 64 * 1024 * 1024
RANGE_LENGTH = 4 * 1024 * 1024
CONSOLE_FILES = ["/visuals.html", "/visuals/js/remote.js", "/visuals/shows/manifest.json"]

WRK_SCRIPT = """
local paths = {%(paths)s}
local ranges = %(ranges)s
local song = "%(song)s"
local counter = 0
request = function()
  counter = counter + 1
  if ranges and counter %% 2 == 0 then
    local start = ((counter * 7919) %% 15) * %(length)d
    return wrk.format("GET", song, {["Range"] = "bytes=" .. start .. "-" .. (start + %(length)d - 1)})
  end
  return wrk.format("GET", paths[(counter %% #paths) + 1])
end
"""


def listening_ports(pid):
    """(port, address) of every listening TCP socket the process holds."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                address, port = fields[1].split(":")
                found.append((int(port, 16), address))
    return sorted(found)


def host_figures(pid):
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return {"rssKiB": rss, "openFiles": len(os.listdir(f"/proc/{pid}/fd"))}


def remote_state(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__klv_remote_state", timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def post_action(port, action):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/__klv_remote_act",
                                     data=json.dumps({"action": action}).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.status


def wait_for(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = check()
            if value:
                return value
        except OSError:
            pass
        time.sleep(0.2)
    return None


def run_wrk(port, seconds, workdir, ranges, paths):
    script = os.path.join(workdir, "soak.lua")
    with open(script, "w") as out:
        out.write(WRK_SCRIPT % {"paths": ", ".join(f'"{p}"' for p in paths), "ranges": "true" if ranges else "false",
                                "song": "/music/" + SONG_NAME, "length": RANGE_LENGTH})
    result = subprocess.run(["wrk", "-t2", "-c1000", f"-d{seconds}s", "--timeout", "10s", "-s", script,
                             f"http://127.0.0.1:{port}/"], capture_output=True, text=True)
    requests, errors, details = 0, 0, []
    for line in result.stdout.splitlines():
        line = line.strip()
        if " requests in " in line:
            requests = int(line.split()[0])
        if line.startswith("Socket errors:") or line.startswith("Non-2xx"):
            details.append(line)
        if line.startswith("Socket errors:"):
            errors += sum(int(part.split()[-1]) for part in line[len("Socket errors:"):].split(","))
        if line.startswith("Non-2xx or 3xx responses:"):
            errors += int(line.split(":")[1])
    return requests, errors, details


def served(port, path, headers=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers=headers or {})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.status in (200, 206) and len(answer.read()) > 0


def idle_round(port, lan_port):
    idle = []
    for _ in range(500):
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        idle.append(connection)
    half = socket.create_connection(("127.0.0.1", port), timeout=10)
    half.sendall(b"GET /visuals.html HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    idle.append(half)
    started = time.monotonic()
    files_ok = all(served(port, path) for path in CONSOLE_FILES)
    range_ok = served(port, "/music/" + SONG_NAME, {"Range": f"bytes=0-{RANGE_LENGTH - 1}"})
    before = remote_state(port).get("seq", 0)
    post_action(port, "next")
    state = wait_for(lambda: (lambda s: s if s.get("seq", 0) > before else None)(remote_state(port)), 30)
    figures = {"idleConnections": len(idle), "consoleFilesServed": files_ok, "songRangeServed": range_ok,
               "remoteActionReachedThePage": state is not None, "seconds": round(time.monotonic() - started, 2)}
    if lan_port:
        lan_idle = [socket.create_connection(("127.0.0.1", lan_port), timeout=10) for _ in range(500)]
        figures["lanIdleConnections"] = len(lan_idle)
        figures["lanRemotePageServed"] = served(lan_port, "/remote")
        for connection in lan_idle:
            connection.close()
    for connection in idle:
        connection.close()
    return figures


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    workdir = tempfile.mkdtemp(prefix="klv-soak-")
    vault = os.path.join(workdir, "vault")
    os.makedirs(os.path.join(vault, "Audio"))
    with open(os.path.join(vault, "Audio", SONG_NAME), "wb") as song:
        song.truncate(SONG_SIZE)
    with open(os.path.join(vault, "settings.json"), "w") as settings:
        json.dump({"lanRemoteEnabled": True}, settings)
    environment = dict(os.environ, KLV_VARAR_VAULT_DIR=vault, XDG_DATA_HOME=os.path.join(workdir, "data"),
                       XDG_CACHE_HOME=os.path.join(workdir, "cache"), XDG_CONFIG_HOME=os.path.join(workdir, "config"))
    # The host starts with the descriptor limit a desktop session gives it.
    host = subprocess.Popen([binary], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard)))
    report = {}
    try:
        ports = wait_for(lambda: listening_ports(host.pid), 60) or []
        loopback = next(port for port, address in ports if address == "0100007F")
        lan = next((port for port, address in ports if address == "00000000"), None)
        wait_for(lambda: remote_state(loopback).get("ready"), 60)
        report["before"] = host_figures(host.pid)
        for round_number in (1, 2):
            requests, errors, details = run_wrk(loopback, seconds, workdir, True, CONSOLE_FILES)
            time.sleep(2)
            report[f"loopbackRound{round_number}"] = {"requests": requests, "errors": errors, "errorKinds": details,
                                                      **host_figures(host.pid)}
        first, second = report["loopbackRound1"], report["loopbackRound2"]
        report["rssGrowthRound2"] = round(second["rssKiB"] / first["rssKiB"] - 1, 4)
        report["openFilesGrowthRound2"] = round(second["openFiles"] / first["openFiles"] - 1, 4)
        report["idle"] = idle_round(loopback, lan)
        if lan:
            requests, errors, details = run_wrk(lan, seconds, workdir, False, ["/remote", "/js/remote.js"])
            report["lanRound"] = {"requests": requests, "errors": errors, "errorKinds": details,
                                  **host_figures(host.pid)}
        report["hostStillRunning"] = host.poll() is None
    finally:
        host.send_signal(signal.SIGTERM)
        try:
            host.wait(20)
        except subprocess.TimeoutExpired:
            host.kill()
        shutil.rmtree(workdir, ignore_errors=True)
    print(json.dumps(report, indent=2))
    failed = (report.get("loopbackRound1", {}).get("errors", 1) or report.get("loopbackRound2", {}).get("errors", 1)
              or not report.get("hostStillRunning"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
