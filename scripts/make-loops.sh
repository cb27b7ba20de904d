#!/usr/bin/env bash
# Synthesises the console's demo loops into web/music with sox. The loops are
# committed; run this only to remake them (Debian package: sox, with
# libsox-fmt-all for Ogg Vorbis).
set -euo pipefail
out=${1:-"$(dirname "$0")/../web/music"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=22050

calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
gen() { sox -n -r "$rate" -c 1 "$@"; }
silence() { gen "$1" trim 0 "$2"; }

# Mixes the given parts over silence of exactly `len` seconds into `file`;
# sox scales each of the n inputs by 1/n, and encode() normalises at the end.
mix_to() {
  local file=$1 len=$2
  shift 2
  silence "$work/base.wav" "$len"
  sox -m "$work/base.wav" "$@" -e floating-point "$file" trim 0 "$len"
}

kick() { gen "$1" synth 0.2 sine 120:42 fade q 0.002 0.2 0.14 gain -1; }
hat() { gen "$1" synth 0.045 whitenoise gain "${2:--15}" highpass 6500 fade q 0.001 0.045 0.04; }
clap() { gen "$1" synth 0.13 pinknoise gain -6 bandpass 1500 600 fade q 0.002 0.13 0.11; }
at() { sox "$1" "$2" pad "$3" 0; }

# A tone of `len` seconds: wave, frequency, gain in dB, low-pass corner.
tone() { gen "$1" synth "$2" "$3" "$4" gain "$5" lowpass "$6" fade q 0.004 "$2" "$(calc "$2 * 0.35")"; }

encode() { sox "$1" -C 3 "$out/$2" gain -n -1; }

neon_drive() {
  local beat; beat=$(calc "60 / 124")
  local half; half=$(calc "$beat / 2")
  kick "$work/k.wav"; hat "$work/h.wav"; at "$work/h.wav" "$work/ho.wav" "$half"
  local bars=()
  for root in 55 55 43.65 49; do
    tone "$work/b1.wav" "$half" sawtooth "$root" -9 420
    tone "$work/b2.wav" "$half" sawtooth "$(calc "$root * 2")" -12 520
    at "$work/b2.wav" "$work/b2o.wav" "$half"
    mix_to "$work/beat-$root.wav" "$beat" "$work/k.wav" "$work/ho.wav" "$work/b1.wav" "$work/b2o.wav"
    sox "$work/beat-$root.wav" "$work/beat-$root.wav" "$work/beat-$root.wav" "$work/beat-$root.wav" "$work/bar-$root.wav"
    bars+=("$work/bar-$root.wav")
  done
  sox "${bars[@]}" "$work/neon.wav" repeat 1
  encode "$work/neon.wav" neon-drive.ogg
}

pulse_grid() {
  local beat; beat=$(calc "60 / 128")
  local sixteenth; sixteenth=$(calc "$beat / 4")
  kick "$work/k.wav"; clap "$work/c.wav"; hat "$work/h.wav" -18
  local bars=() chord
  for chord in "440 523.25 659.25 523.25" "349.23 440 523.25 440" "523.25 659.25 783.99 659.25" "392 493.88 587.33 493.88"; do
    local notes=() n=0
    for freq in $chord $chord $chord $chord; do
      tone "$work/a-$n.wav" "$sixteenth" square "$freq" -19 2600
      notes+=("$work/a-$n.wav"); n=$((n + 1))
    done
    sox "${notes[@]}" "$work/arp.wav"
    local beats=()
    for i in 0 1 2 3; do
      local parts=("$work/k.wav")
      if [ $((i % 2)) -eq 1 ]; then parts+=("$work/c.wav"); fi
      at "$work/h.wav" "$work/h2.wav" "$(calc "$beat / 2")"
      parts+=("$work/h2.wav")
      mix_to "$work/pb-$i.wav" "$beat" "${parts[@]}"
      beats+=("$work/pb-$i.wav")
    done
    sox "${beats[@]}" "$work/drums.wav"
    mix_to "$work/pg-${#bars[@]}.wav" "$(calc "$beat * 4")" "$work/drums.wav" "$work/arp.wav"
    bars+=("$work/pg-${#bars[@]}.wav")
  done
  sox "${bars[@]}" "$work/pulse.wav" repeat 1
  encode "$work/pulse.wav" pulse-grid.ogg
}

deep_orbit() {
  local beat; beat=$(calc "60 / 100")
  local bar; bar=$(calc "$beat * 4")
  kick "$work/k.wav"; at "$work/k.wav" "$work/k3.wav" "$(calc "$beat * 2")"
  gen "$work/drone.wav" synth "$bar" sine 41.2 sine 82.4 remix - tremolo 0.6 40 fade q 0.3 "$bar" 0.3 gain -8
  gen "$work/ping.wav" synth 0.5 sine 1318.5 fade q 0.002 0.5 0.48 gain -20 echo 0.8 0.7 300 0.45 450 0.3
  at "$work/ping.wav" "$work/ping3.wav" "$(calc "$beat * 3")"
  local hats=()
  for i in 0 1 2 3 4 5 6 7; do
    hat "$work/dh.wav" -24
    at "$work/dh.wav" "$work/dh-$i.wav" "$(calc "$beat / 2 * $i")"
    hats+=("$work/dh-$i.wav")
  done
  mix_to "$work/orbit-bar.wav" "$bar" "$work/k.wav" "$work/k3.wav" "$work/drone.wav" "$work/ping3.wav" "${hats[@]}"
  sox "$work/orbit-bar.wav" "$work/orbit.wav" repeat 7
  encode "$work/orbit.wav" deep-orbit.ogg
}

slow_tide() {
  local beat; beat=$(calc "60 / 84")
  local bar; bar=$(calc "$beat * 4")
  kick "$work/k.wav"
  local bars=() chord n=0
  for chord in "146.83 185 220 277.18" "123.47 146.83 185 220" "98 123.47 146.83 185" "110 138.59 164.81 220"; do
    local voices=()
    for freq in $chord; do
      gen "$work/v-$freq.wav" synth "$bar" sine "$freq" sine "$(calc "$freq * 1.003")" remix - fade q 0.6 "$bar" 0.9 gain -16
      voices+=("$work/v-$freq.wav")
    done
    local shakers=()
    for i in 0 1 2 3 4 5 6 7; do
      hat "$work/sh.wav" -27
      at "$work/sh.wav" "$work/sh-$i.wav" "$(calc "$beat / 2 * $i + 0.02")"
      shakers+=("$work/sh-$i.wav")
    done
    mix_to "$work/tide-$n.wav" "$bar" "$work/k.wav" "${voices[@]}" "${shakers[@]}"
    bars+=("$work/tide-$n.wav"); n=$((n + 1))
  done
  sox "${bars[@]}" "$work/tide.wav"
  encode "$work/tide.wav" slow-tide.ogg
}

mkdir -p "$out"
neon_drive
pulse_grid
deep_orbit
slow_tide
