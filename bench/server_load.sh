#!/usr/bin/env bash
# Load benchmark: the host's server against nginx (one worker per core) on
# the same files, measured with wrk in one run: every connection closed, and
# the same with connections kept alive.
#   bench/server_load.sh BUILD_DIR
# Environment: DURATION (seconds per measurement, default 10), CONNECTIONS
# (default 64), OUR_PORT, NGINX_PORT and NGINX_KEEPALIVE_PORT (default 18390,
# 18391 and 18392: below the ephemeral range, so that wrk's own connections
# never hold them).
# Each figure is the better of two runs in the order host, nginx, nginx, host,
# so neither server always runs after the other's closed connections.
set -euo pipefail
build_dir=$(cd "${1:?usage: server_load.sh BUILD_DIR}" && pwd)
bench_dir=$(cd "$(dirname "$0")" && pwd)
duration=${DURATION:-10}
connections=${CONNECTIONS:-64}
our_port=${OUR_PORT:-18390}
nginx_port=${NGINX_PORT:-18391}
nginx_keepalive_port=${NGINX_KEEPALIVE_PORT:-18392}
threads=$(nproc)

work=$(mktemp -d /tmp/klv-bench-XXXXXX)
our_pid=""
nginx_pid=""
cleanup() {
  [ -n "$our_pid" ] && kill "$our_pid" 2>/dev/null && wait "$our_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# nginx workers started by root run as nobody and must be able to read the files.
chmod 755 "$work"
mkdir -p "$work/web" "$work/vault" "$work/nginx"
head -c 1024 /dev/urandom > "$work/web/one-kib.bin"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/web/sixty-four-mib.bin"
# Both servers read from the page cache.
cat "$work/web/"*.bin > /dev/null

"$build_dir/bench/programs/klv-bench-server" "$work/web" "$work/vault" "$our_port" > "$work/our-port" &
our_pid=$!

cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/web;
  }
  server {
    listen 127.0.0.1:$nginx_keepalive_port;
    keepalive_timeout 75s;
    keepalive_requests 1000000;
    root $work/web;
  }
}
CONF
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

ready() { curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1/one-kib.bin" 2>/dev/null | grep -q 200; }
for _ in $(seq 100); do
  ready "$our_port" && ready "$nginx_port" && ready "$nginx_keepalive_port" && break
  sleep 0.1
done
ready "$our_port" || { echo "the host's server did not answer on $our_port" >&2; exit 1; }
for port in "$nginx_port" "$nginx_keepalive_port"; do
  ready "$port" || { echo "nginx did not answer on $port" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
done

# One wrk run; prints "requests_per_second bytes_per_second".
measure() {
  local port=$1 connections=$2
  shift 2
  local output
  output=$(wrk -t "$threads" -c "$connections" -d "${duration}s" "$@" "http://127.0.0.1:$port/one-kib.bin" 2>&1)
  if echo "$output" | grep -qE 'Non-2xx|Socket errors: connect [1-9]|read [1-9]'; then
    echo "$output" >&2
  fi
  echo "$output" | awk '
    /^Requests\/sec:/ { rps = $2 }
    /^Transfer\/sec:/ {
      value = $2; unit = value; sub(/[0-9.]+/, "", unit); sub(/[A-Za-z]+$/, "", value)
      factor = 1
      if (unit == "KB") factor = 1024; if (unit == "MB") factor = 1048576; if (unit == "GB") factor = 1073741824
      bps = value * factor
    }
    END { printf "%.0f %.0f\n", rps, bps }'
}

better() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }

echo "Load benchmark: $(nproc) cores, wrk -t$threads, ${duration}s per run"
read -r our_small _ < <(measure "$our_port" "$connections" -H "Connection: close")
read -r nginx_small _ < <(measure "$nginx_port" "$connections" -H "Connection: close")
read -r again _ < <(measure "$nginx_port" "$connections" -H "Connection: close")
nginx_small=$(better "$nginx_small" "$again")
read -r again _ < <(measure "$our_port" "$connections" -H "Connection: close")
our_small=$(better "$our_small" "$again")

read -r our_kept _ < <(measure "$our_port" "$connections")
read -r nginx_kept _ < <(measure "$nginx_keepalive_port" "$connections")
read -r again _ < <(measure "$nginx_keepalive_port" "$connections")
nginx_kept=$(better "$nginx_kept" "$again")
read -r again _ < <(measure "$our_port" "$connections")
our_kept=$(better "$our_kept" "$again")

read -r _ our_ranged < <(measure "$our_port" 16 -s "$bench_dir/range-4mib.lua")
read -r _ nginx_ranged < <(measure "$nginx_port" 16 -s "$bench_dir/range-4mib.lua")
read -r _ again < <(measure "$nginx_port" 16 -s "$bench_dir/range-4mib.lua")
nginx_ranged=$(better "$nginx_ranged" "$again")
read -r _ again < <(measure "$our_port" 16 -s "$bench_dir/range-4mib.lua")
our_ranged=$(better "$our_ranged" "$again")

awk -v os="$our_small" -v ns="$nginx_small" -v ok="$our_kept" -v nk="$nginx_kept" -v orr="$our_ranged" -v nr="$nginx_ranged" 'BEGIN {
  printf "%-36s %12s %12s %8s\n", "", "host", "nginx", "ratio"
  printf "%-36s %12.0f %12.0f %8.2f\n", "1 KiB file, requests/s", os, ns, os / ns
  printf "%-36s %12.0f %12.0f %8.2f\n", "1 KiB file kept alive, requests/s", ok, nk, ok / nk
  printf "%-36s %12.1f %12.1f %8.2f\n", "4 MiB ranges of 64 MiB, MB/s", orr / 1e6, nr / 1e6, orr / nr
}'
