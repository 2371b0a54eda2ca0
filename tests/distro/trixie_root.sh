#!/usr/bin/env bash
# Prints the path of a bare Debian 13 (trixie) system for the distribution
# test, building it when it is not there yet: debootstrap's minbase variant
# plus only the desktop libraries a packed greeting may use. No FluidSynth,
# no libsndfile, no video libraries, no Kai font, no X server (the test
# starts Xvfb outside the system). The system is kept under CACHE_DIR
# (default /var/cache/greeting-show-tests), named after a hash of this
# file, so a change to the package list builds a new one. Needs root.
#
#   trixie_root.sh [CACHE_DIR]     progress on stderr, the path on stdout
set -euo pipefail
cache="${1:-/var/cache/greeting-show-tests}"
mirror="${GS_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
# What every X11 or XWayland desktop has (the packed player's allowed list).
packages=(
  libx11-6 libxext6 libxrender1 libxrandr2 libxft2
  libfontconfig1 libfreetype6 libcairo2 libpango-1.0-0 libpangocairo-1.0-0 libpangoft2-1.0-0
  libharfbuzz0b libglib2.0-0t64 libasound2t64 zlib1g libpng16-16t64
)
hash="$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)"
root="$cache/trixie-$hash"
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
mkdir -p "$cache"
# One builder at a time; a second caller waits and then finds it done.
exec 8>"$cache/trixie-$hash.lock"
flock -w 1800 8
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
start=$(date +%s)
rm -rf "$root.partial"
mkdir -p "$root.partial"
# A half-built system never becomes the cache.
trap 'for m in proc dev/pts dev; do umount -l "$root.partial/$m" 2>/dev/null || true; done; rm -rf "$root.partial"' EXIT
echo "building the Debian 13 system in $root (a few minutes) ..." >&2
debootstrap --variant=minbase trixie "$root.partial" "$mirror" >"$cache/trixie-$hash.log" 2>&1 || {
  tail -n 20 "$cache/trixie-$hash.log" >&2
  exit 1
}
printf 'deb %s trixie main\n' "$mirror" >"$root.partial/etc/apt/sources.list"
chroot "$root.partial" env DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$cache/trixie-$hash.log" 2>&1
chroot "$root.partial" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${packages[@]}" >>"$cache/trixie-$hash.log" 2>&1 || {
  tail -n 20 "$cache/trixie-$hash.log" >&2
  exit 1
}
chroot "$root.partial" apt-get clean
touch "$root.partial/.complete"
trap - EXIT
mv "$root.partial" "$root"
echo "built the Debian 13 system in $(( $(date +%s) - start )) s" >&2
echo "$root"
