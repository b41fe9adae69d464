#!/usr/bin/env bash
# Installs what Tarnel needs to build, test and run on Debian (as root).
# Does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ binutils pkg-config
  nlohmann-json3-dev
  juce-modules-source-data
  libsndfile1-dev
  libx11-dev xvfb
  libcairo2-dev libcli11-dev libsmf-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  dpkg-dev file
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
