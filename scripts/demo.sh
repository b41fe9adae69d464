#!/usr/bin/env bash
# The main job: builds Tarnel, installs the fixture ARA plug-in into a VST3
# folder, scans that folder with tarnel-scan and prints the catalog.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target tarnel-scan fixture_ara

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
