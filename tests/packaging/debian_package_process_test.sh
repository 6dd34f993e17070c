#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it from a build: lintian finds no error in it (stripped
# programs and plug-ins, a machine-readable copyright file, a changelog, a real description and maintainer)
# and no program on the path without its manual page; the licence the About window opens is the system's
# GPL-2 text. Exit 77: skipped (with the reason on standard output).
# Usage: debian_package_process_test.sh BUILD_DIR
set -euo pipefail
build=$1
skip() { echo "SKIP: $*"; exit 77; }
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || skip "no cpack or dpkg-deb"
# scripts/install-deps installs lintian: its absence is a fault of the machine, not a reason to pass.
command -v lintian >/dev/null || { echo "FAIL: no lintian (scripts/install-deps installs it)"; exit 1; }
[ -x "$build/bin/Ornvis" ] || skip "the main program is not built (no toolkit)"

work=$(mktemp -d /tmp/ornvis-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1) ||
  { echo "FAIL: cpack -G DEB:"; tail -20 "$work/cpack.out"; exit 1; }
deb=$(ls "$work"/package/ornvis_*.deb)
fail=0

# Every tag lintian gives is printed, so a warning can be read in the test's output; errors fail.
lintian --no-tag-display-limit --display-level '>=info' "$deb" >"$work/lintian.out" 2>&1 || true
cat "$work/lintian.out"
if grep -q '^E: ' "$work/lintian.out"; then echo "FAIL: lintian reports errors"; fail=1; fi
if grep -q 'no-manual-page' "$work/lintian.out"; then echo "FAIL: a program on the path has no manual page"; fail=1; fi

# The licence beside the program's own files is the system's GPL-2 text, reached through a relative link.
dpkg-deb -x "$deb" "$work/root"
link=$(readlink "$work/root/usr/lib/ornvis/License.txt" || true)
[ "$(realpath -m "/usr/lib/ornvis/$link")" = /usr/share/common-licenses/GPL-2 ] ||
  { echo "FAIL: usr/lib/ornvis/License.txt is not a link to the system's GPL-2 text ($link)"; fail=1; }
grep -qx 'License: GPL-2+' "$work/root/usr/share/doc/ornvis/copyright" ||
  { echo "FAIL: the copyright file does not name GPL-2+"; fail=1; }
[ "$fail" -eq 0 ] && echo "debian package: OK"
exit "$fail"
