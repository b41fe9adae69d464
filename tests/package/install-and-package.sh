#!/usr/bin/env bash
# tests/package/install-and-package.sh BUILD VERSION: `cmake --install` of
# BUILD into a temporary prefix puts exactly Tarnel's files in their places,
# and the Debian package made from BUILD passes check-package.sh.
set -euo pipefail
build="$1"
version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
installed=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf '%s\n' bin/tarnel-host bin/tarnel-sandbox bin/tarnel-scan lib/clap/tarnel-bridge.clap share/doc/tarnel/README.md | sort)
if [[ "$installed" != "$expected" ]]; then
  echo "install-and-package: cmake --install put other files:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  exit 1
fi
[[ "$("$scratch/prefix/bin/tarnel-scan" --version)" == "tarnel-scan $version" ]]

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" -G DEB > /dev/null
bash "$here/check-package.sh" "$scratch/package/tarnel_${version}_$(dpkg --print-architecture).deb" "$version"
