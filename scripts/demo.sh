#!/usr/bin/env bash
# The main job, on a fresh machine: builds Tarnel, installs the fixture ARA
# plug-in into a VST3 folder and scans it into the catalog, installs
# tarnel-bridge.clap, generates a small two-track project and renders it
# through the bridge in tarnel-host (playing the workstation and its host
# mod), saves the tracks' states and bounces one edited clip to a file;
# then renders it again in real time with the plug-in isolated in a process
# of its own, kills that process halfway and shows the bridge recover.
# Everything happens under build/release/demo, which serves as $HOME.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== [%s/8] %s\n' "$1" "$2"; }

step 1 "installing what the build needs"
bash scripts/setup.sh

step 2 "building (RelWithDebInfo, build/release)"
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target tarnel-scan fixture_ara tarnel-bridge tarnel-host tarnel-make-demo

demo="$PWD/$build/demo"
rm -rf "$demo"
export HOME="$demo/home"
runtime="$HOME/Library/Application Support/TXQ/mods/tarnel/runtime"
mkdir -p "$HOME/.vst3" "$HOME/.clap" "$runtime" "$demo/project"
host="$build/tools/tarnel-host/tarnel-host"

step 3 "scanning ~/.vst3 with tarnel-scan"
cp -r "$build/fixtures/vst3/AraFixture.vst3" "$HOME/.vst3/"
"$build/scan/tarnel-scan"
echo "-- catalog: $runtime/plugins.json"
cat "$runtime/plugins.json"

step 4 "installing tarnel-bridge.clap into ~/.clap; what it publishes"
# A link, as an installation makes one: the bridge finds tarnel-sandbox beside its real place.
ln -sf "$PWD/$build/tarnel-bridge.clap" "$HOME/.clap/"
"$host" "$HOME/.clap/tarnel-bridge.clap" --list
id=$("$host" "$HOME/.clap/tarnel-bridge.clap" --list | head -n 1 | cut -f 1)

step 5 "generating the demo project (two tracks, overlapping faded clips, a tempo map)"
"$build/tools/make-demo/tarnel-make-demo" "$demo/project" "$id"

step 6 "rendering it offline through the bridge"
"$host" "$HOME/.clap/tarnel-bridge.clap" --session "$demo/project/session.json" --offline \
  --messages "$demo/project/messages.txt" --log "$demo/project/requests.log" --picture "$demo/project/session.png"
echo "-- what the bridges told the host mod (track, message):"
cat "$demo/project/messages.txt"

step 7 "results"
for file in drums-out.wav bass-out.wav bass-bounce.wav drums.state bass.state; do
  printf '  %-16s %8d bytes\n' "$file" "$(stat -c %s "$demo/project/$file")"
done
echo "-- the bridge's log ($runtime/bridge.log):"
grep -E "bridge: (ARA instance ready|snapshot|playback renderer|state saved|activated)|bounce:" "$runtime/bridge.log"
echo
echo "Done: listen to $demo/project/drums-out.wav and bass-out.wav; the bounce is bass-bounce.wav;"
echo "the picture of the session is $demo/project/session.png."

step 8 "isolating the plug-in in a process of its own, rendering in real time and killing that process"
"$build/scan/tarnel-scan" --isolate "Fixture Gain"
"$host" "$HOME/.clap/tarnel-bridge.clap" --session "$demo/project/session.json" \
  --messages "$demo/project/messages-isolated.txt" > /dev/null &
render=$!
sleep 2.5
sandbox=$(sed -n 's/.*runs isolated in sandbox process \([0-9]*\).*/\1/p' "$runtime/bridge.log" | tail -n 1)
echo "-- kill -9 $sandbox (the plug-in's process) in the middle of the render"
kill -9 "$sandbox"
wait "$render"
echo "-- the workstation (tarnel-host) finished the render; the bridge's log:"
grep -E "runs isolated|plug-in.s process for|is back in" "$runtime/bridge.log" | tail -n 6
echo "-- what the bridges told the host mod about it:"
grep '"error":"the plug' "$demo/project/messages-isolated.txt"
"$build/scan/tarnel-scan" --no-isolate "Fixture Gain"
echo
echo "Done: listen to $demo/project/drums-out.wav and bass-out.wav again: the isolated render's"
echo "outputs, with the fallback (the track's input outside its clips, silence inside) for the"
echo "moment the plug-in's process was gone."
