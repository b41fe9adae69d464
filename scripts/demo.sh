#!/usr/bin/env bash
# The main job: builds Tarnel, installs the fixture ARA plug-in into a VST3
# folder, scans that folder with tarnel-scan and prints the catalog, then
# loads tarnel-bridge.clap in tarnel-host and runs the catalogued plug-in
# through it. Everything happens under build/release/demo (its own $HOME).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target tarnel-scan fixture_ara tarnel-bridge tarnel-host

demo="$PWD/$build/demo"
rm -rf "$demo"
mkdir -p "$demo/vst3"
cp -r "$build/fixtures/vst3/AraFixture.vst3" "$demo/vst3/"

echo "== tarnel-scan --out $demo/plugins.json $demo/vst3"
"$build/scan/tarnel-scan" --out "$demo/plugins.json" "$demo/vst3"
echo "== $demo/plugins.json"
cat "$demo/plugins.json"
echo "== again, nothing changed"
"$build/scan/tarnel-scan" --out "$demo/plugins.json" "$demo/vst3"

# The bridge reads the catalog from the runtime folder of its user.
export HOME="$demo/home"
runtime="$HOME/Library/Application Support/TXQ/mods/tarnel/runtime"
mkdir -p "$runtime" "$HOME/.clap"
cp "$demo/plugins.json" "$runtime/plugins.json"
cp "$build/tarnel-bridge.clap" "$HOME/.clap/"
host="$build/tools/tarnel-host/tarnel-host"
echo "== tarnel-host ~/.clap/tarnel-bridge.clap --list"
"$host" "$HOME/.clap/tarnel-bridge.clap" --list
id=$("$host" "$HOME/.clap/tarnel-bridge.clap" --list | head -n 1 | cut -f 1)
echo "== one second through $id, Gain automated to -6 dB at 0.5 s"
"$host" "$HOME/.clap/tarnel-bridge.clap" --plugin "$id" --seconds 1 --location "Demo Song/Vocals/Tune" \
  --param 0=0.75@0.5 --show-params --output "$demo/bridge-out.wav"
echo "== the bridge's log ($runtime/bridge.log)"
cat "$runtime/bridge.log"
