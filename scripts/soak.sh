#!/usr/bin/env bash
# scripts/soak.sh [MINUTES]: renders one four-track session (changing clips,
# edits, bounces, a captured take) offline through the bridge again and again
# for MINUTES (default 10) in one tarnel-host process, on the release build.
# Every minute it prints the process's resident memory and open descriptors,
# which must stay flat; it fails when a loop's outputs differ from the first
# loop's. Not part of CI. Everything happens under build/release/soak, which
# serves as $HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target tarnel-scan fixture_ara tarnel-bridge tarnel-host tarnel-make-demo

soak="$PWD/$build/soak"
rm -rf "$soak"
export HOME="$soak/home"
runtime="$HOME/Library/Application Support/TXQ/mods/tarnel/runtime"
mkdir -p "$HOME/.vst3" "$HOME/.clap" "$runtime" "$soak/project"
host="$build/tools/tarnel-host/tarnel-host"
cp -r "$build/fixtures/vst3/AraFixture.vst3" "$HOME/.vst3/"
"$build/scan/tarnel-scan"
cp "$build/tarnel-bridge.clap" "$HOME/.clap/"
id=$("$host" "$HOME/.clap/tarnel-bridge.clap" --list | head -n 1 | cut -f 1)
"$build/tools/make-demo/tarnel-make-demo" "$soak/project" "$id" --soak

echo "== soaking for $minutes minutes"
"$host" "$HOME/.clap/tarnel-bridge.clap" --session "$soak/project/session.json" --offline \
  --loop-minutes "$minutes"
