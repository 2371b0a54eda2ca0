#!/usr/bin/env bash
# The program on a Debian 13 system that has only the desktop libraries (made
# by trixie_root.sh, cached): no FluidSynth, no libsndfile, no video
# libraries, no Kai font, no X server. Each run works on an overlay over the
# cached system, so the cache stays as built.
#  - the example greeting packed by this build's program: ldd finds every
#    library it needs, and with nothing installed it starts on an Xvfb run
#    outside the system: a screenshot after a few seconds shows the show's
#    first hearts over the desktop;
#  - the Debian package made from this build installs there with apt; ldd
#    finds the program's libraries and --version answers; without the
#    recommended libraries, --check names the package to install for the
#    example's Ogg and MP3 sounds and for a MIDI tune; with them it passes.
# Needs root and Debian's package archive; 77 (skipped) without root.
#
#   debian13_test.sh BUILD_DIR SOURCE_DIR VERSION ARTIFACT_DIR
set -uo pipefail
build="$1" source="$2" version="$3" artifacts="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: building and entering the Debian 13 system needs root"
  exit 77
fi
for tool in debootstrap Xvfb xsetroot import convert readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/packages.txt)"; exit 1; }
done

failures=0
pass() { printf 'ok: %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# Stops what a run started in DIR (its X server, processes inside its system),
# unmounts its system and removes DIR. A run killed outright (a CTest
# timeout) cannot do it itself: the next run does it for it.
clean_work() {
  local dir="$1" link pid xvfb
  xvfb="$(cat "$dir/xvfb.pid" 2>/dev/null)"
  if [ -n "$xvfb" ] && tr '\0' ' ' 2>/dev/null <"/proc/$xvfb/cmdline" | grep -q '^Xvfb '; then
    kill "$xvfb" 2>/dev/null
  fi
  # Processes left in the system would keep its mounts busy.
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$dir/root" ] || continue
    pid="${link#/proc/}"
    kill -9 "${pid%/root}" 2>/dev/null
  done
  sleep 0.2
  awk -v top="$dir/root" '$2 == top || index($2, top "/") == 1 { print $2 }' /proc/mounts | sort -r |
    while IFS= read -r target; do umount "$target" 2>/dev/null || umount -l "$target"; done
  rm -rf "$dir"
}
for old in /tmp/gs-debian13-*; do
  [ -d "$old" ] || continue
  owner="$(cat "$old/owner" 2>/dev/null)"
  # Still running (a killed run is gone, or a zombie nobody reaps).
  [ -n "$owner" ] && grep -q '^State:[[:space:]]*[^Z]' "/proc/$owner/status" 2>/dev/null && continue
  clean_work "$old"
done

work="$(mktemp -d /tmp/gs-debian13-XXXXXX)"
echo $$ >"$work/owner"
merged="$work/root"
pids=()
cleanup() {
  [ "${#pids[@]}" -gt 0 ] && kill "${pids[@]}" 2>/dev/null && wait "${pids[@]}" 2>/dev/null
  clean_work "$work"
}
trap cleanup EXIT
# A closed output (SIGPIPE) or a signal still ends through the clean-up.
trap 'exit 130' INT TERM HUP PIPE
mount_here() {  # mount_here TARGET MOUNT-ARGUMENTS...
  local target="$1"
  shift
  mount "$@" "$target"
}

# ---- the system ---------------------------------------------------------------
start=$(date +%s.%N)
base="$("$here/trixie_root.sh")" || { echo "FAIL: the Debian 13 system could not be built"; exit 1; }
pass "Debian 13 system ready in $(seconds_since "$start") s: $base"
mkdir -p "$work/upper" "$work/overlay" "$merged"
mount_here "$merged" -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay" ||
  { echo "FAIL: cannot mount an overlay over $base"; exit 1; }
mount_here "$merged/proc" -t proc proc || exit 1
mount_here "$merged/dev" --bind /dev || exit 1
cp /etc/resolv.conf "$merged/etc/resolv.conf"
in_root() { chroot "$merged" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root LANG=C.UTF-8 "$@"; }

# Nothing the packed greeting could lean on is there.
for absent in libfluidsynth libsndfile libavcodec ukai; do
  if find "$merged/usr/lib" "$merged/usr/share/fonts" -name "*$absent*" 2>/dev/null | grep -q .; then
    fail "the bare system has $absent"
  fi
done

# ---- the packed greeting, with nothing installed -------------------------------------
mkdir -p "$merged/root/gift"
packed="$merged/root/gift/for-sam"
if ! "$build/greeting-show" --pack "$source/examples/birthday.toml" -o "$packed" >"$work/pack.log" 2>&1; then
  fail "--pack of the example greeting"; sed 's/^/    /' "$work/pack.log"
fi
pass "packed the example greeting: $(stat -c %s "$packed") bytes"
ldd_check() {  # ldd_check PATH-IN-ROOT WHAT
  local out
  out="$(in_root ldd "$1" 2>&1)"
  if [ $? -eq 0 ] && ! grep -q "not found" <<<"$out"; then
    pass "ldd finds every library of $2 ($(grep -c '=>' <<<"$out") libraries)"
  else
    fail "ldd on $2:"; sed 's/^/    /' <<<"$out"
  fi
}
ldd_check /root/gift/for-sam "the packed greeting"
# It is a player and nothing else: it says what it is, and refuses arguments.
out="$(in_root /root/gift/for-sam --version 2>&1)"
[ "$out" = "greeting-show $version (a packed greeting)" ] && pass "packed greeting --version: $out" ||
  fail "packed greeting --version gave '$out'"
out="$(in_root /root/gift/for-sam /root/other.toml 2>&1)"
status=$?
[ "$status" -eq 2 ] && grep -q "start it with no arguments" <<<"$out" && pass "packed greeting refuses arguments" ||
  fail "packed greeting with an argument: status $status, '$out'"

display_file="$work/display"
Xvfb -displayfd 7 -screen 0 1280x720x24 -nolisten tcp -noreset 7>"$display_file" 2>"$work/xvfb.log" &
pids+=($!)
echo $! >"$work/xvfb.pid"
for ((i = 0; i < 200; i++)); do [ -s "$display_file" ] && break; sleep 0.05; done
[ -s "$display_file" ] || { fail "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
display=":$(head -n1 "$display_file")"
mkdir -p "$merged/tmp/.X11-unix"
mount_here "$merged/tmp/.X11-unix" --bind /tmp/.X11-unix || exit 1
# A desktop of one known colour, which the show photographs and covers.
desktop_colour='#2E5E8C'
DISPLAY="$display" xsetroot -solid "$desktop_colour"

in_root env DISPLAY="$display" /root/gift/for-sam >"$work/packed.log" 2>&1 &
show_pid=$!
pids+=("$show_pid")
sleep 8
mkdir -p "$artifacts"
shot="$artifacts/debian13-packed-greeting.png"
DISPLAY="$display" import -window root "$shot" 2>/dev/null
if kill -0 "$show_pid" 2>/dev/null; then
  pass "the packed greeting is still playing after 8 s"
else
  wait "$show_pid"
  fail "the packed greeting ended with status $? within 8 s:"; sed 's/^/    /' "$work/packed.log"
fi
# The desktop is still seen around the hearts, and the hearts' pink roses are there.
desktop_share="$(convert "$shot" -fuzz 4% -fill white -opaque "$desktop_colour" -fill black +opaque white \
  -colorspace gray -format '%[fx:mean]' info: 2>/dev/null)"
rose_share="$(convert "$shot" -fx '(r > 0.75 && b > 0.6 && r > g + 0.1) ? 1 : 0' -colorspace gray \
  -format '%[fx:mean]' info: 2>/dev/null)"
echo "    screenshot $shot: desktop colour ${desktop_share:-?} of the screen, rose pink ${rose_share:-?}"
if awk -v d="${desktop_share:-0}" -v r="${rose_share:-0}" 'BEGIN { exit !(d > 0.4 && r > 0.01) }'; then
  pass "the screenshot shows the first hearts over the desktop"
else
  fail "the screenshot does not show hearts over the desktop"
fi
kill "$show_pid" 2>/dev/null
wait "$show_pid" 2>/dev/null

# ---- the package --------------------------------------------------------------------
if readelf -d "$build/greeting-show" | grep -q 'NEEDED.*libavcodec'; then
  # The recorder still links FFmpeg's libraries, which Debian 13 has under
  # other names: the package cannot install there until it runs ffmpeg.
  echo "SKIPPED the package checks: this build's program still links libavcodec"
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"; fail "cpack could not build the package"; exit 1
fi
deb="$(ls "$work"/out/*.deb)"
cp "$deb" "$merged/root/"
echo "    $(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb --field "$deb" Depends)"
echo "    Recommends: $(dpkg-deb --field "$deb" Recommends)"
start=$(date +%s.%N)
if in_root sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /root/$(basename "$deb")" \
    >"$work/apt.log" 2>&1; then
  pass "apt installed the package (no recommended packages) in $(seconds_since "$start") s"
else
  fail "apt could not install the package:"; tail -n 20 "$work/apt.log" | sed 's/^/    /'
  exit 1
fi
out="$(in_root greeting-show --version 2>&1)"
if [ "$out" = "greeting-show $version" ]; then pass "--version: $out"; else fail "--version gave '$out'"; fi
ldd_check /usr/games/greeting-show "the installed program"

example=/usr/share/doc/greeting-show/examples/birthday.toml
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\14\0\220\74\100\140\200\74\0\0\377\57\0' >"$merged/root/tune.mid"
printf 'intro_tune = "tune.mid"\n' >"$merged/root/midi.toml"
# Each row: greeting; what --check must say without the recommended libraries.
while IFS=";" read -r greeting expected; do
  out="$(in_root greeting-show --check "$greeting" 2>&1)"
  status=$?
  if [ "$status" -eq 2 ] && grep -qF "$expected" <<<"$out"; then
    pass "without it, --check $greeting says: $(grep -F "$expected" <<<"$out" | head -n1)"
  else
    fail "--check $greeting without the optional libraries gave status $status, not naming '$expected':"
    sed 's/^/    /' <<<"$out"
  fi
done <<ROWS
$example;(Debian: apt install libsndfile1)
/root/midi.toml;(Debian: apt install libfluidsynth3)
ROWS

if in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q libsndfile1 libfluidsynth3" \
    >>"$work/apt.log" 2>&1; then
  pass "apt installed libsndfile1 and libfluidsynth3"
else
  fail "apt could not install libsndfile1 and libfluidsynth3:"; tail -n 20 "$work/apt.log" | sed 's/^/    /'
fi
for greeting in "$example" /root/midi.toml; do
  out="$(in_root greeting-show --check "$greeting" 2>&1)"
  status=$?
  if [ "$status" -eq 0 ]; then
    pass "--check $greeting"; sed 's/^/    /' <<<"$out"
  else
    fail "--check $greeting gave status $status:"; sed 's/^/    /' <<<"$out"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
