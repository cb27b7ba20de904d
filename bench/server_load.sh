#!/usr/bin/env bash
# Load benchmark: the host's server against nginx (one worker per core) on
# the same files, measured with wrk: a 1 KiB file with every connection
# closed, the same with connections kept alive, and 4 MiB ranges of a 64 MiB
# file. Each is measured in pairs of wrk runs, the host first in one pair and
# nginx first in the next, and reported as the costs of a request (or of a
# MiB) in the JSON of bench/support/BenchReport.h, for
# scripts/benchmark-ratios.py.
#   bench/server_load.sh BUILD_DIR [REPORT]
# The report goes to REPORT, or to standard output; each pair's rates to
# standard error as they come. Environment: KLV_BENCH_PAIRS (pairs per
# figure, default 7), DURATION (seconds per wrk run, default 5), CONNECTIONS
# (default 64), OUR_PORT, NGINX_PORT and NGINX_KEEPALIVE_PORT (default 18390,
# 18391 and 18392: below the ephemeral range, so that wrk's own connections
# never hold them).
set -euo pipefail
build_dir=$(cd "${1:?usage: server_load.sh BUILD_DIR [REPORT]}" && pwd)
report=${2:-/dev/stdout}
bench_dir=$(cd "$(dirname "$0")" && pwd)
pairs=${KLV_BENCH_PAIRS:-7}
duration=${DURATION:-5}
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

# The pairs of one figure as a comparison of the report:
#   compare NAME UNIT HOST_PORT NGINX_PORT CONNECTIONS [WRK OPTIONS...]
# UNIT "requests" takes the cost of a request from the request rate, "MiB" that
# of a MiB from the transfer rate. The rates go to standard error as they come.
compare() {
  local name=$1 unit=$2 host_port=$3 nginx_port=$4 connections=$5
  shift 5
  local host_costs=() nginx_costs=() pair order side port requests bytes rate rates
  for ((pair = 0; pair < pairs; pair++)); do
    order="host nginx"
    ((pair % 2 == 0)) || order="nginx host"
    rates=""
    for side in $order; do
      port=$host_port
      [ "$side" = nginx ] && port=$nginx_port
      read -r requests bytes < <(measure "$port" "$connections" "$@")
      rate=$requests
      [ "$unit" = MiB ] && rate=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
      if awk -v r="$rate" 'BEGIN { exit !(r <= 0) }'; then
        echo "$name: wrk measured nothing on port $port" >&2
        return 1
      fi
      rates+=" $side $rate $unit/s"
      if [ "$side" = host ]; then host_costs+=("$(awk -v r="$rate" 'BEGIN { printf "%.6g", 1 / r }')")
      else nginx_costs+=("$(awk -v r="$rate" 'BEGIN { printf "%.6g", 1 / r }')"); fi
    done
    echo "  $name pair $((pair + 1)):$rates" >&2
  done
  local IFS=,
  printf '{"name": "Host%s", "baseline": "BaselineNginx%s", "unit": "seconds", "hostSamples": [%s], "baselineSamples": [%s]}' \
    "$name" "$name" "${host_costs[*]}" "${nginx_costs[*]}"
}

echo "Load benchmark: $(nproc) cores, wrk -t$threads, ${duration}s per run, $pairs pairs per figure" >&2
closed=$(compare OneKiBClosedPerRequest requests "$our_port" "$nginx_port" "$connections" -H "Connection: close")
kept=$(compare OneKiBKeptAlivePerRequest requests "$our_port" "$nginx_keepalive_port" "$connections")
ranged=$(compare Ranges4MiBPerMiB MiB "$our_port" "$nginx_port" 16 -s "$bench_dir/range-4mib.lua")
printf '{"comparisons": [%s,\n%s,\n%s]}\n' "$closed" "$kept" "$ranged" > "$report"
