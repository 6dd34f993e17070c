#!/usr/bin/env bash
# The program as a user installs and runs it: installed into a temporary prefix, its plug-ins registered by
# the registration program there, started under Xvfb by a user who is not root with a fresh home and no
# ORNVIS_ROOT. Its plug-ins must be registered to the installed files, the program must come up in desktop
# mode and feed the user's virtual camera (the frame-tap filter created by its class id alone), and nothing
# may be written outside the home, the prefix and the runtime folder. The Debian package's contents
# are checked against the same layout. Exit 77: skipped (with the reason on standard output).
# Usage: installed_program_process_test.sh BUILD_DIR
set -euo pipefail
build=$1
skip() { echo "SKIP: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "no Xvfb"
[ -x "$build/bin/Ornvis" ] || skip "the main program is not built (no toolkit)"

work=$(mktemp -d /tmp/ornvis-install.XXXXXX)
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

plugins=(Feedgate Screenline Framecatch Insetmix Stillcast OrnVideo OrnAudio OrnSplitter)
layout=(bin/Ornvis bin/ornvis-msgbox bin/ornvis-vcam bin/ornvis-regsvr
        lib/ornvis/Broadcast.so lib/ornvis/libornplatform.so lib/ornvis/libornvcam.so lib/ornvis/Filter.png
        lib/ornvis/registration.sh share/applications/ornvis.desktop share/icons/hicolor/scalable/apps/ornvis.svg
        lib/ornvis/License.txt lib/ornvis/registered-plugins.txt share/doc/ornvis/copyright)
for p in "${plugins[@]}"; do layout+=("lib/ornvis/$p.so"); done
fail=0
for f in "${layout[@]}"; do
  [ -e "$prefix/$f" ] || { echo "FAIL: the install lacks $f"; fail=1; }
done
# The package's maintainer scripts register exactly these files, one by one (under the package's /usr).
listed=$(bash -c '. "$1"; ornvis_plugin_files' _ "$prefix/lib/ornvis/registration.sh")
expected=$(for p in "${plugins[@]}"; do printf '/usr/lib/ornvis/%s.so\n' "$p"; done)
[ "$listed" = "$expected" ] || { echo "FAIL: the maintainer scripts would register:"; echo "$listed"; fail=1; }
# Nothing of the build tree may be needed: the installed programs find their libraries by their own place.
if ldd "$prefix/bin/Ornvis" | grep -q "$build"; then echo "FAIL: the installed program links the build tree"; fail=1; fi

# A user who is not root: this one, or nobody when running as root.
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || skip "running as root without setpriv to drop to an unprivileged user"
  uid=65534 gid=65534
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
else
  uid=$(id -u) gid=$(id -g)
  as_user() { "$@"; }
fi
home=$work/home run=$work/run
mkdir -p "$home" "$run"
chown "$uid:$gid" "$home" "$run"
chmod 700 "$run"
stamp=$work/stamp
touch "$stamp"
sleep 1

user_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" USER=ornvis-test
          ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}")
# The registration step exactly as the README gives it for a per-user install, with its prefix.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck disable=SC2088
readme_step=$(grep -o '~/.local/bin/ornvis-regsvr[^#]*' "$source_dir/README.md" | head -1 | sed 's/ *$//')
[ -n "$readme_step" ] || { echo "FAIL: the README gives no registration step"; exit 1; }
read -r -a register <<<"${readme_step/#\~\/.local/$prefix}"
if ! as_user "${user_env[@]}" "${register[@]}" >"$work/regsvr.out" 2>&1; then
  echo "FAIL: registration as a user who is not root:"; cat "$work/regsvr.out"; exit 1
fi

# The registrations are the user's own and name the installed files; Framecatch among them by its class.
hive=$home/.config/Ornvis/registry/user.db
[ -f "$hive" ] || { echo "FAIL: no user hive at $hive"; exit 1; }
servers=$(python3 - "$hive" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
for key, data in db.execute("SELECT key, data FROM vals WHERE key LIKE 'software\\classes\\clsid\\%\\inprocserver32' AND fold = ''"):
    print(bytes(data).decode("utf-16-le").rstrip("\0"))
PY
)
for p in "${plugins[@]}"; do
  grep -qx "$prefix/lib/ornvis/$p.so" <<<"$servers" || { echo "FAIL: $p is not registered to the installed file"; fail=1; }
done

# The user's settings: desktop mode (the settings file's own layout: UTF-16 strings behind their mark and
# length, 32-bit little-endian numbers, in the order the program stores them).
settings=$home/.config/Ornvis
mkdir -p "$settings"
python3 - "$settings/Ornvis.arc" <<'PY'
import struct, sys
def text(s):
    units = s.encode("utf-16-le")
    return b"\xff\xfe\xff" + bytes([len(units) // 2]) + units
def num(n):
    return struct.pack("<i", n)
record = (text("No webcam") + num(640) + num(480) + num(25) + num(0) + text("") + num(2) + num(0) + text("") +
          text("Ornvis Video Driver") + text("English") + num(0) + num(0) + num(0) * 8 + text("") +
          text("") * 16 + num(0) * 8)
open(sys.argv[1], "wb").write(record)
PY
chown -R "$uid:$gid" "$home/.config"

# The installed program under Xvfb, as that user, with no ORNVIS_ROOT; the user's virtual camera asks for
# 320x240, and its client reads what arrives.
display=:$((90 + RANDOM % 400))
as_user Xvfb "$display" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1.5
vcam() { as_user "${user_env[@]}" "$prefix/bin/ornvis-vcam" "$@"; }
vcam create >/dev/null
vcam mask 320x240 >/dev/null
as_user "${user_env[@]}" DISPLAY="$display" ORNVIS_MSGBOX_AUTOCLOSE_MS=300 "$prefix/bin/Ornvis" \
  >"$work/ornvis.out" 2>&1 &
program=$!
frames() { vcam counts 2>/dev/null | awk '$1 == "320x240" {print $2}'; }
delivered=0
for _ in $(seq 1 120); do
  delivered=$(frames)
  [ "${delivered:-0}" -gt 10 ] && break
  sleep 0.5
done
if [ "${delivered:-0}" -le 10 ]; then
  echo "FAIL: the installed program's desktop mode sent no frames to the virtual camera (${delivered:-none})"
  tail -20 "$work/ornvis.out"; fail=1
fi
if ! kill -0 "$program" 2>/dev/null; then
  echo "FAIL: the installed program did not stay up:"; tail -20 "$work/ornvis.out"; fail=1
else
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
fi
# Framecatch, which the desktop graph creates by its class id alone, came from the user's registration: the
# program's log names no failed creation.
log=$settings/Ornvis.log
if [ -f "$log" ] && iconv -f UTF-16LE -t UTF-8 "$log" | grep -q "CoCreateInstance(CLSID_SampleGrabber)"; then
  echo "FAIL: the frame-tap filter could not be created through its registration"; fail=1
fi
vcam destroy >/dev/null 2>&1 || true

# Nothing written outside the home, the prefix and the runtime folder (by that user: others' files on a shared
# machine are not ours to judge; an X server's own socket and lock are not the program's).
if [ "$uid" -ne "$(id -u)" ]; then
  stray=$(find / -xdev \( -path /proc -o -path /sys -o -path /dev \) -prune -o -user "$uid" -newer "$stamp" -print 2>/dev/null |
          grep -v -e "^$work" -e "^/tmp/\.X" -e "^/tmp/\.X11-unix" || true)
  stray+=$(find /tmp /var/tmp -maxdepth 1 -user "$uid" -newer "$stamp" 2>/dev/null | grep -v -e "^$work" -e "/tmp/\.X" || true)
  if [ -n "$stray" ]; then echo "FAIL: written outside home, prefix and runtime folder:"; echo "$stray"; fail=1; fi
fi
[ -e "$home/.local/share/ornvis" ] || { echo "FAIL: no per-user machine folder under the user's data folder"; fail=1; }

# The Debian package's contents follow the same layout under /usr, with its registration scripts.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1) ||
    { echo "FAIL: cpack -G DEB:"; tail -20 "$work/cpack.out"; exit 1; }
  deb=$(ls "$work"/package/ornvis_*.deb)
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||')
  for f in "${layout[@]}"; do
    grep -qx "usr/$f" <<<"$contents" || { echo "FAIL: the package lacks usr/$f"; fail=1; }
  done
  for s in postinst prerm postrm; do
    dpkg-deb --info "$deb" "$s" >/dev/null 2>&1 || { echo "FAIL: the package has no $s"; fail=1; }
  done
  dpkg-deb --info "$deb" postinst | grep -q ornvis_register_plugins || { echo "FAIL: postinst does not register"; fail=1; }
fi
[ "$fail" -eq 0 ] && echo "installed program: OK"
exit "$fail"
