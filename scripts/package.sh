#!/usr/bin/env bash
# Builds the release configuration and the Debian package
# build/release/tarnel_<version>_<arch>.deb (installs as /usr/bin/tarnel-scan,
# /usr/bin/tarnel-host, /usr/lib/clap/tarnel-bridge.clap and the README), then
# checks the package: its files, its dependencies and its programs, run from a
# throwaway root. Install it with: apt install ./build/release/tarnel_….deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target tarnel-scan tarnel-host tarnel-bridge
(cd "$build" && cpack -G DEB > /dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$build/tarnel_${version}_$(dpkg --print-architecture).deb"
bash tests/package/check-package.sh "$deb" "$version"
echo "$deb"
