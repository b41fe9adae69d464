#!/usr/bin/env bash
# tests/package/check-package.sh DEB VERSION: the package holds Tarnel's
# files in the system layout, depends on the libraries its programs link,
# and its programs run from a throwaway root.
set -euo pipefail
deb="$1"
version="$2"
fail() { echo "check-package: $*" >&2; exit 1; }

[[ -f "$deb" ]] || fail "no package at $deb"
contents=$(dpkg --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' | sort)
expected=$(printf '%s\n' /usr/bin/tarnel-host /usr/bin/tarnel-sandbox /usr/bin/tarnel-scan /usr/lib/clap/tarnel-bridge.clap \
  /usr/share/doc/tarnel/README.md | sort)
[[ "$contents" == "$expected" ]] || fail "files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$contents") || true)"

[[ "$(dpkg-deb --field "$deb" Package)" == tarnel ]] || fail "package name"
[[ "$(dpkg-deb --field "$deb" Version)" == "$version" ]] || fail "version $(dpkg-deb --field "$deb" Version)"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libsndfile1 libx11-6 libstdc++6 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
[[ "$("$root/usr/bin/tarnel-scan" --version)" == "tarnel-scan $version" ]] || fail "tarnel-scan --version"
[[ "$("$root/usr/bin/tarnel-host" --version)" == "tarnel-host $version" ]] || fail "tarnel-host --version"
[[ "$("$root/usr/bin/tarnel-sandbox" --version)" == "tarnel-sandbox $version" ]] || fail "tarnel-sandbox --version"
# The bridge loads and publishes its factory from where the package puts it.
HOME="$root/home" "$root/usr/bin/tarnel-host" "$root/usr/lib/clap/tarnel-bridge.clap" --list > /dev/null \
  || fail "tarnel-host cannot load the packaged bridge"
echo "check-package: $deb ok ($depends)"
