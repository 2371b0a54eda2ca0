#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it:
#  - its file list and control fields (computed library dependencies, the font,
#    the sound font; Xvfb, the sound-file library and the synthesiser recommended);
#  - desktop-file-validate, appstreamcli, lintian and man report nothing;
#  - hardening-check finds every hardening feature in the program;
#  - unpacked with dpkg -x, the program answers --version and --check on the
#    example greeting, and starts its show on a private Xvfb;
#  - installed with apt-get and purged again, it leaves no file behind.
# Every check runs and reports; the status is 1 when any failed, 77 when all
# passed but the install check could not run (no root).
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION APP_ID
set -uo pipefail
build="$1" source="$2" version="$3" app_id="$4"
package=greeting-show
lock=/run/lock/greeting-show-package-test.lock
# Present while this test has the package installed: a run killed half-way
# (a CTest timeout cannot be trapped) is cleaned up by the next one.
marker=/run/lock/greeting-show-package-test.installed

failures=0
pass() { printf 'ok: %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
# Runs "$@" and passes when it succeeds and writes nothing; shows what it wrote.
quiet_check() {
  local what="$1" out status
  shift
  out="$("$@" 2>&1)"
  status=$?
  if [ "$status" -eq 0 ] && [ -z "$out" ]; then
    pass "$what"
  else
    fail "$what (status $status)"
    printf '%s\n' "$out" | sed 's/^/    /'
  fi
}

work="$(mktemp -d /tmp/gs-package-test-XXXXXX)"
installed_by_us=no
as_root=()
purge_package() {
  { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" ||
    "${as_root[@]}" dpkg --purge "$package"; } >/dev/null 2>&1 && "${as_root[@]}" rm -f "$marker"
}
smoke_pids=()
cleanup() {
  [ "${#smoke_pids[@]}" -gt 0 ] && kill "${smoke_pids[@]}" 2>/dev/null
  # The machine goes back to how it was, whatever happened above.
  if [ "$installed_by_us" = yes ]; then
    purge_package
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- build ------------------------------------------------------------------
start=$(date +%s.%N)
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
debs=("$work"/out/*.deb)
arch="$(dpkg --print-architecture)"
deb="$work/out/${package}_${version}_${arch}.deb"
if [ "${#debs[@]}" -ne 1 ] || [ "${debs[0]}" != "$deb" ]; then
  echo "FAIL: expected exactly $(basename "$deb"), cpack made: ${debs[*]##*/}"
  exit 1
fi
pass "built $(basename "$deb"), $(stat -c %s "$deb") bytes, in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

# ---- file list ----------------------------------------------------------------
expected="$work/expected.txt"
{
  echo /usr/games/greeting-show
  echo "/usr/share/applications/$app_id.desktop"
  echo "/usr/share/metainfo/$app_id.metainfo.xml"
  echo "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  for size in 16 24 32 48 64 128 256; do
    echo "/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  done
  echo /usr/share/man/man6/greeting-show.6.gz
  echo /usr/games/greeting-show-maker
  echo "/usr/share/applications/$app_id.Maker.desktop"
  echo "/usr/share/icons/hicolor/scalable/apps/$app_id.Maker.svg"
  echo /usr/share/man/man6/greeting-show-maker.6.gz
  echo /usr/share/doc/greeting-show/copyright
  echo /usr/share/doc/greeting-show/changelog.gz
  echo /usr/share/lintian/overrides/greeting-show
  (cd "$source/examples" && find . -type f | sed 's|^\.|/usr/share/doc/greeting-show/examples|')
} | sort >"$expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files.txt"
if diff -u "$expected" "$work/files.txt" >"$work/files.diff"; then
  pass "file list ($(wc -l <"$expected") files)"
else
  fail "file list differs from the expected one (- expected, + in the package)"
  sed 's/^/    /' "$work/files.diff"
fi
grep -qx /usr/share/doc/greeting-show/examples/birthday.toml "$work/files.txt" ||
  fail "the example greeting birthday.toml is not in the package"

# ---- control fields -------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
if [ "$(field Version)" = "$version" ]; then
  pass "version $version"
else
  fail "Version is '$(field Version)', the project's is $version"
fi
depends="$(field Depends)"
echo "    Depends: $depends"
echo "    Recommends: $(field Recommends)"
# Each row: a dependency that must be there, and why.
while IFS=";" read -r pattern why; do
  if printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -Eq "^($pattern)( |$)"; then
    pass "depends on ${pattern//\\/} ($why)"
  else
    fail "Depends lacks ${pattern//\\/} ($why)"
  fi
done <<'ROWS'
fonts-arphic-ukai;the closing text's font
timgm6mb-soundfont \| sf2-soundfont-gm;a General MIDI sound font
libc6 \(>= [0-9.]+\);computed from the executable
libx11-6;computed from the executable
ROWS
# Libraries opened only when a greeting needs them are never linked: the
# package installs on Debian 12 and 13 without them.
for optional in libfluidsynth libsndfile; do
  if printf '%s\n' "$depends" | grep -q "$optional"; then
    fail "Depends names $optional, which only some greetings need"
  fi
done
recommends="$(field Recommends | tr -d ' ')"
for wanted in ffmpeg xvfb libsndfile1 libfluidsynth3 libharfbuzz-subset0; do
  if printf '%s\n' "$recommends" | tr ',' '\n' | grep -qx "$wanted"; then
    pass "recommends $wanted"
  else
    fail "Recommends '$(field Recommends)' lacks $wanted"
  fi
done

# ---- Debian's and freedesktop's checkers -------------------------------------------
root="$work/root"
dpkg -x "$deb" "$root"
quiet_check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
# The menu starts the packaged program through the PATH (which has /usr/games).
exec_command="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/$app_id.desktop")"
if [ -n "$exec_command" ] && [ -x "$root/usr/games/$exec_command" ]; then
  pass "the menu entry starts /usr/games/$exec_command"
else
  fail "the menu entry's command '$exec_command' is not the packaged program"
fi
# The menu shows the icon installed under the application ID (see the file list).
icon="$(sed -n 's/^Icon=//p' "$root/usr/share/applications/$app_id.desktop")"
if [ "$icon" = "$app_id" ]; then
  pass "the menu entry's icon is $app_id"
else
  fail "the menu entry's icon is '$icon', not the installed $app_id"
fi
# validate-tree checks the metainfo and that the menu entry it launches is there.
appstream_out="$(appstreamcli validate-tree --no-net "$root" 2>&1)"
appstream_status=$?
if [ "$appstream_status" -eq 0 ] && ! printf '%s\n' "$appstream_out" | grep -Eq '^ *[EWI]: '; then
  pass "appstreamcli validate-tree --no-net"
else
  fail "appstreamcli validate-tree --no-net"
  printf '%s\n' "$appstream_out" | sed 's/^/    /'
fi
# man renders the page with groff's warnings on; anything on stderr is a fault.
man_out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man6/greeting-show.6.gz" 2>&1 >/dev/null)"
if [ -z "$man_out" ]; then
  pass "man --warnings"
else
  fail "man --warnings"
  printf '%s\n' "$man_out" | sed 's/^/    /'
fi
# Lintian's info and pedantic notes are shown but allowed; errors and warnings are not.
lintian --display-info --pedantic --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1
lintian_status=$?
lintian_out="$(grep -v '^running with root privileges is not recommended!$' "$work/lintian.txt")"
printf '%s\n' "$lintian_out" | sed '/^$/d; s/^/    lintian: /'
if [ "$lintian_status" -eq 0 ] && ! printf '%s\n' "$lintian_out" | grep -Eq '^[EW]: '; then
  pass "lintian: no errors, no warnings"
else
  fail "lintian reported errors or warnings (status $lintian_status)"
fi

# The packaged program carries Debian's usual hardening: PIE, a stack protector,
# fortified libc calls, full RELRO with binding at start, control-flow protection.
# The linker marks a program for control-flow protection only when the C
# library's start files are marked too (Debian 12's are not): where a program
# built with it from nothing is not marked, that one feature cannot be asked for.
hardening_options=()
printf 'int main(void) { return 0; }\n' >"$work/cet.c"
if ! { cc -fcf-protection -o "$work/cet" "$work/cet.c" &&
  readelf -n "$work/cet" | grep -q 'x86 feature: IBT, SHSTK'; } >/dev/null 2>&1; then
  hardening_options+=(--nocfprotection)
  echo "    this toolchain marks no program for control-flow protection: not required"
fi
hardening_out="$(hardening-check "${hardening_options[@]}" "$root/usr/games/greeting-show" 2>&1)"
hardening_status=$?
printf '%s\n' "$hardening_out" | sed '1d; s/^/    hardening-check:/'
if [ "$hardening_status" -eq 0 ]; then
  pass "hardening-check ${hardening_options[*]}"
else
  fail "hardening-check ${hardening_options[*]} found features missing (status $hardening_status)"
fi

# ---- the unpacked program -------------------------------------------------------------
# No display: neither option may need one (and nothing may reach the user's).
run_unpacked() { timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/games/greeting-show" "$@"; }
out="$(run_unpacked --version 2>&1)"
status=$?
if [ "$status" -eq 0 ] && [ "$out" = "greeting-show $version" ]; then
  pass "--version: $out"
else
  fail "--version gave status $status and '$out', not 'greeting-show $version'"
fi
out="$(run_unpacked --check "$root/usr/share/doc/greeting-show/examples/birthday.toml" 2>&1)"
status=$?
if [ "$status" -eq 0 ]; then
  pass "--check on the example greeting"
  printf '%s\n' "$out" | sed 's/^/    /'
else
  fail "--check on the example greeting: status $status"
  printf '%s\n' "$out" | sed 's/^/    /'
fi

# The packaged program is stripped: it must still start its show. It runs on a
# private Xvfb, with no sound server, and its window must carry the class the
# menu entry names (docks match the two to show the icon).
smoke_show() {
  local wm_class display_file="$work/xvfb-display" i window="" show_pid
  wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")"
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    fail "the show check needs Xvfb and xdotool"
    return
  fi
  # -noreset: the probes below connect and leave again; without it the server
  # would reset each time its last client left, under the starting program.
  Xvfb -displayfd 7 -screen 0 1280x720x24 -nolisten tcp -noreset 7>"$display_file" 2>"$work/xvfb.log" &
  smoke_pids+=($!)
  for ((i = 0; i < 200; i++)); do [ -s "$display_file" ] && break; sleep 0.05; done
  if [ ! -s "$display_file" ]; then
    fail "Xvfb did not start"; sed 's/^/    /' "$work/xvfb.log"; return
  fi
  local display
  display=":$(head -n1 "$display_file")"
  mkdir -m 0700 "$work/run"
  printf 'autospawn = no\n' >"$work/run/client.conf"
  env -u WAYLAND_DISPLAY -u PULSE_SERVER DISPLAY="$display" XDG_RUNTIME_DIR="$work/run" \
    PULSE_CLIENTCONFIG="$work/run/client.conf" "$root/usr/games/greeting-show" >"$work/show.log" 2>&1 &
  show_pid=$!
  smoke_pids+=("$show_pid")
  for ((i = 0; i < 200; i++)); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --class "^$wm_class\$" 2>/dev/null | head -n1)"
    [ -n "$window" ] && break
    kill -0 "$show_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$window" ] && [ -n "$wm_class" ]; then
    pass "the packaged program shows its window (class $wm_class) on a private X server"
  else
    fail "no window of class '$wm_class' appeared within 10 s"
    sed 's/^/    /' "$work/show.log"
  fi
  kill "${smoke_pids[@]}" 2>/dev/null
  wait "${smoke_pids[@]}" 2>/dev/null
  smoke_pids=()
}
smoke_show

# ---- install and purge --------------------------------------------------------------------
install_check() {
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then as_root=(sudo -n); else return 77; fi
  fi
  # One install check at a time on this machine, whichever build folder runs it.
  exec 9>"$lock"
  if ! flock -w 600 9; then fail "another package test held $lock for 10 minutes"; return 1; fi
  if [ -e "$marker" ]; then
    echo "    a killed run left $package installed: purging it first"
    purge_package
  fi
  if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
    fail "$package is already installed here; the install check leaves it alone"
    return 1
  fi
  local path
  while IFS= read -r path; do
    if [ -e "$path" ]; then fail "$path exists before installing; the check would remove it"; return 1; fi
  done <"$work/files.txt"
  # The package alone must be installed: its dependencies come with the machine's
  # set-up (scripts/packages.txt), so purging it restores the machine exactly.
  local plan
  plan="$("${as_root[@]}" apt-get -s install --no-install-recommends "$deb" 2>&1 | awk '/^Inst /{print $2}')"
  if [ "$plan" != "$package" ]; then
    fail "installing would also install: $(grep -vx "$package" <<<"$plan" | tr '\n' ' ')(install scripts/packages.txt first)"
    return 1
  fi
  snapshot() { find /usr /etc /opt -xdev 2>/dev/null | LC_ALL=C sort; }
  snapshot >"$work/before.txt"
  installed_by_us=yes
  "${as_root[@]}" touch "$marker"
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "$deb" >"$work/apt-install.log" 2>&1; then
    fail "apt-get install"; sed 's/^/    /' "$work/apt-install.log"; return 1
  fi
  local out
  out="$(timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY /usr/games/greeting-show --version 2>&1)"
  if [ "$out" = "greeting-show $version" ]; then
    pass "installed with apt-get; /usr/games/greeting-show --version"
  else
    fail "installed program's --version gave '$out'"
  fi
  if [ "$(man -w greeting-show 2>/dev/null)" = /usr/share/man/man6/greeting-show.6.gz ]; then
    pass "man finds the installed page"
  else
    fail "man -w greeting-show does not find the installed page"
  fi
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" \
      >"$work/apt-purge.log" 2>&1; then
    fail "apt-get purge"; sed 's/^/    /' "$work/apt-purge.log"; return 1
  fi
  installed_by_us=no
  "${as_root[@]}" rm -f "$marker"
  dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after the purge"
  snapshot >"$work/after.txt"
  # New paths that some other package owns come from others installing meanwhile.
  local left=()
  while IFS= read -r path; do
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
  done < <(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt")
  ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 && left+=(/var/lib/dpkg/info/"$package".*)
  if [ "${#left[@]}" -eq 0 ]; then
    pass "purged: no file left behind"
  else
    fail "left behind after the purge:"
    printf '    %s\n' "${left[@]}"
  fi
}
install_check
install_status=$?

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
if [ "$install_status" -eq 77 ]; then
  echo "SKIPPED the install check: it needs root or passwordless sudo"
  exit 77
fi
echo "all checks passed"
