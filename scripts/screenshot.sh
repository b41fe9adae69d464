#!/usr/bin/env bash
# A picture of the fixture ARA plug-in's editor inside tarnel-host's window:
# builds (RelWithDebInfo, build/release), scans the fixture plug-in into the
# catalog of a temporary $HOME, writes the demo project there with
# tarnel-make-demo, renders it through tarnel-bridge in tarnel-host with the
# editor of the track "Bass" open, and writes build/release/demo/editor.png.
# Without a display of the caller's, a virtual X server serves the run and
# stops with it. TARNEL_BUILD_DIR names another (configured) build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${TARNEL_BUILD_DIR:-build/release}
echo "screenshot: building ($build)"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" --target tarnel-scan fixture_ara tarnel-bridge tarnel-host tarnel-make-demo

source scripts/virtual-display.sh
work=$(mktemp -d)
cleanup() {
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

echo "screenshot: scanning the fixture plug-in and writing the demo project (in $work)"
export HOME="$work/home"
runtime="$HOME/Library/Application Support/TXQ/mods/tarnel/runtime"
mkdir -p "$HOME/.vst3" "$HOME/.clap" "$runtime" "$work/project"
cp -r "$build/fixtures/vst3/AraFixture.vst3" "$HOME/.vst3/"
"$build/scan/tarnel-scan" 2> "$work/scan.txt" || { cat "$work/scan.txt" >&2; exit 1; }
cp "$build/tarnel-bridge.clap" "$HOME/.clap/"
host="$build/tools/tarnel-host/tarnel-host"
id=$("$host" "$HOME/.clap/tarnel-bridge.clap" --list | head -n 1 | cut -f 1)
"$build/tools/make-demo/tarnel-make-demo" "$work/project" "$id" > /dev/null

start_virtual_display

echo "screenshot: rendering the demo project with the editor of 'Bass' open"
mkdir -p "$build/demo"
picture="$PWD/$build/demo/editor.png"
"$host" "$HOME/.clap/tarnel-bridge.clap" --session "$work/project/session.json" --offline \
  --editor Bass --idle 0.5 --screenshot "$picture" --log "$work/requests.log"
sed -n 's/^Bass: editor text: /  | /p' "$work/requests.log"
echo "$picture"
