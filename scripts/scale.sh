#!/usr/bin/env bash
# scripts/scale.sh [TRACKS] [SECONDS]: renders a generated project of TRACKS
# tracks (default 64; one bridge per track with the fixture plug-in, a
# recording per track cut into ten clips, each faded in and out with a gain
# curve) for SECONDS of audio (default 10) through tarnel-host, in real time
# and offline, with the plug-in in the workstation's process and isolated,
# and prints per run: CPU time of the process tree (the sandbox included),
# wall time, the peak thread count of tarnel-host and of the sandbox,
# resident memory per track (peak of both processes over TRACKS),
# main-thread callbacks per second of audio and missed blocks (those of
# tarnel-host's engine; an isolated bridge whose sandbox answers late plays
# its fallback in time, which is not counted here). A probe for people: it
# measures and asserts nothing. Not part of CI.
#
# Environment:
#   SCALE_BUILD=DIR    a build tree to take everything from, used as it is
#                      (default: build/release, configured and built here)
#   SCALE_PLUGINS=DIR  a build tree to take the bridge, the sandbox and the
#                      fixture from instead (another version of the code;
#                      tarnel-host and the project still come from SCALE_BUILD)
#   SCALE_CPUS=LIST    run tarnel-host (and so the sandbox) on these CPUs
#                      (taskset -c LIST); the sampling stays off them
#   SCALE_BLOCK=FRAMES block size (default 256)
#   SCALE_MODES, SCALE_RENDERS
#                      which runs (default "process isolated", "realtime offline")
#   SCALE_HOST_ARGS    more options for tarnel-host (e.g. --without-fd-support)
#   SCALE_KEEP=1       keep the project, the outputs of tarnel-host and the
#                      bridge's log (the folder is printed)
set -euo pipefail
cd "$(dirname "$0")/.."
tracks="${1:-64}"
seconds="${2:-10}"
block="${SCALE_BLOCK:-256}"
modes="${SCALE_MODES:-process isolated}"
renders="${SCALE_RENDERS:-realtime offline}"

if [[ -n "${SCALE_BUILD:-}" ]]; then
  build="$SCALE_BUILD"
else
  bash scripts/setup.sh
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" --target tarnel-scan fixture_ara tarnel-bridge tarnel-sandbox tarnel-host tarnel-make-demo
fi
build="$(cd "$build" && pwd)"
plugins="$(cd "${SCALE_PLUGINS:-$build}" && pwd)"
host="$build/tools/tarnel-host/tarnel-host"
pin=()
[[ -n "${SCALE_CPUS:-}" ]] && pin=(taskset -c "$SCALE_CPUS")

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnel-scale.XXXXXX")"
if [[ "${SCALE_KEEP:-}" == 1 ]]; then
  echo "scale: everything stays in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
export HOME="$work/home"
runtime="$HOME/Library/Application Support/TXQ/mods/tarnel/runtime"
mkdir -p "$HOME/.vst3" "$HOME/.clap" "$runtime" "$work/project"
cp -r "$plugins/fixtures/vst3/AraFixture.vst3" "$HOME/.vst3/"
# A link, as an installation makes one: the bridge finds tarnel-sandbox beside its real place.
ln -s "$plugins/tarnel-bridge.clap" "$HOME/.clap/"
"$plugins/scan/tarnel-scan" 2> /dev/null
bridge="$HOME/.clap/tarnel-bridge.clap"
id=$("$host" "$bridge" --list | head -n 1 | cut -f 1)
"$build/tools/make-demo/tarnel-make-demo" "$work/project" "$id" --scale "$tracks" "$seconds" "$block" > /dev/null

# Peak threads and peak resident memory (VmHWM, KiB) of process $1, the
# latest sample kept in the named variables.
peakOf() {
  local pid="$1" threadsVar="$2" rssVar="$3" key value rest
  [[ -r "/proc/$pid/status" ]] || return 0
  while read -r key value rest; do
    case "$key" in
      Threads:) ((value > ${!threadsVar})) && printf -v "$threadsVar" %d "$value" ;;
      VmHWM:) ((value > ${!rssVar})) && printf -v "$rssVar" %d "$value" ;;
    esac
  done < "/proc/$pid/status" 2> /dev/null || true
}

# The children of process $1 (the sandbox of an isolated run).
childrenOf() {
  cat /proc/"$1"/task/*/children 2> /dev/null || true
}

seconds_of() {  # bash's "times" entry (e.g. 1m2.345s) in seconds
  awk -v t="$1" 'BEGIN { split(t, p, "m"); sub("s", "", p[2]); printf "%.3f", p[1] * 60 + p[2] }'
}

printf '== scale: %s tracks, %s s of audio, block %s; tarnel-host from %s, plug-in side from %s%s\n' \
  "$tracks" "$seconds" "$block" "$build" "$plugins" "${SCALE_CPUS:+, on CPUs $SCALE_CPUS}"
printf '%-9s %-9s %8s %9s %8s %8s %8s %8s %10s %11s %8s\n' mode render cpu_s cpu/audio wall_s render_s \
  threads sandbox rss_MiB/tr callbacks/s missed
status=0
for mode in $modes; do
  if [[ "$mode" == isolated ]]; then
    "$plugins/scan/tarnel-scan" --isolate "Fixture Gain" > /dev/null
  else
    "$plugins/scan/tarnel-scan" --no-isolate "Fixture Gain" > /dev/null
  fi
  for render in $renders; do
    run="$work/$mode-$render"
    mkdir -p "$run"
    args=("$bridge" --session "$work/project/session.json" --stats)
    # shellcheck disable=SC2206 # the options are words
    [[ -n "${SCALE_HOST_ARGS:-}" ]] && args+=(${SCALE_HOST_ARGS})
    [[ "$render" == offline ]] && args+=(--offline)
    started=$(date +%s.%N)
    # The subshell waits for tarnel-host, which waits for its sandbox: the
    # children's times it then reports are those of the whole tree.
    (
      "${pin[@]}" "$host" "${args[@]}" > "$run/out" 2> "$run/err" &
      echo $! > "$run/pid"
      code=0
      wait $! || code=$?
      echo "$code" > "$run/exit"
      times > "$run/times"
    ) &
    subshell=$!
    while [[ ! -s "$run/pid" ]]; do sleep 0.01; done
    pid=$(cat "$run/pid")
    threads=0 rss=0 sandboxThreads=0 sandboxRss=0
    while kill -0 "$pid" 2> /dev/null && [[ ! -s "$run/exit" ]]; do
      peakOf "$pid" threads rss
      for child in $(childrenOf "$pid"); do
        peakOf "$child" sandboxThreads sandboxRss
      done
      sleep 0.05
    done
    wait "$subshell"
    ended=$(date +%s.%N)
    if [[ "$(cat "$run/exit")" != 0 ]]; then
      echo "tarnel-host failed ($mode, $render; exit status $(cat "$run/exit")):"
      tail -n 20 "$run/err"
      status=1
      continue
    fi
    read -r user sys < <(sed -n 2p "$run/times")
    line=$(grep '^render: ' "$run/out")
    audio=$(sed -n 's/.*; \([0-9.]*\) s of audio in \([0-9.]*\) s;.*/\1/p' <<< "$line")
    renderWall=$(sed -n 's/.*; \([0-9.]*\) s of audio in \([0-9.]*\) s;.*/\2/p' <<< "$line")
    callbacks=$(sed -n 's/.*; \([0-9]*\) main-thread callbacks requested$/\1/p' <<< "$line")
    missed=$(sed -n 's/.*, \([0-9]*\) missed their deadline.*/\1/p' <<< "$line")
    blocks=$(sed -n 's/^render: \([0-9]*\) blocks.*/\1/p' <<< "$line")
    [[ -n "$missed" ]] && missed="$missed/$blocks" || missed=-
    [[ "$mode" == isolated ]] || sandboxThreads=-
    awk -v mode="$mode" -v render="$render" -v user="$(seconds_of "$user")" -v sys="$(seconds_of "$sys")" \
      -v audio="$audio" -v wall="$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')" \
      -v renderWall="$renderWall" -v threads="$threads" -v sandbox="$sandboxThreads" \
      -v rss="$((rss + sandboxRss))" -v tracks="$tracks" -v callbacks="$callbacks" -v missed="$missed" \
      'BEGIN { cpu = user + sys
               printf "%-9s %-9s %8.2f %9.2f %8.2f %8.2f %8s %8s %10.2f %11.0f %8s\n", mode, render, cpu,
                 cpu / audio, wall, renderWall, threads, sandbox, rss / 1024 / tracks, callbacks / audio, missed }'
  done
done
exit "$status"
