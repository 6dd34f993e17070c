#!/usr/bin/env bash
# What scripts/test promises around the run: a missing peer fails it before anything is built, and says which
# one; afterwards every allowed skip is listed with its reason, and any other skip fails the run, as does a
# filter that matches no test. The
# package check, the build, ctest and the peers are stand-ins on a PATH of our own, so that a peer can be
# taken away and the run's outcome chosen.
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin" "$work/build"
for tool in bash env dirname mktemp rm mkdir chmod sed tee grep nproc cat id basename touch chrt awk; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
stub() {
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
stub dpkg-query 'echo "install ok installed"'
stub cmake 'exit 0'
# Like ctest, a run in which no test matched passes unless --no-tests=error was given.
ctest_like='touch "$STUB_CTEST_RAN"; cat "$STUB_CTEST_OUTPUT"
grep -q "^No tests were found!!!$" "$STUB_CTEST_OUTPUT" || exit 0
for arg; do [ "$arg" != --no-tests=error ] || exit 8; done'
stub ctest "$ctest_like"
peers=(Xvfb xauth ffmpeg ffprobe nginx pulseaudio pactl paplay parecord pipewire wireplumber pw-cli gst-launch-1.0
       mkvmerge xcompmgr)
for peer in "${peers[@]}"; do stub "$peer" 'exit 0'; done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Runs scripts/test with the stand-ins, ctest printing the given output; sets $out (stdout and stderr) and $rc.
# ORN_TEST_WARM (default 0) chooses whether the later stages' builds run beside the tests.
run() {
  printf '%s\n' "$1" >"$work/ctest.out"
  rm -f "$work/ctest.ran"
  out=$(env -i PATH="$bin" HOME="$work" ORN_TEST_BUILD="$work/build" ORN_TEST_WARM="${ORN_TEST_WARM:-0}" \
        ORN_CLANG_BUILD="$work/clang" ORN_FUZZ_BUILD="$work/fuzz" \
        STUB_CTEST_OUTPUT="$work/ctest.out" STUB_CTEST_RAN="$work/ctest.ran" bash "$root/scripts/test" 2>&1)
  rc=$?
}

if [ ! -e /usr/lib/nginx/modules/ngx_rtmp_module.so ]; then
  echo "this machine lacks the nginx RTMP module, a peer that scripts/install-deps installs"
  exit 1
fi

allowed="KnownFolders.FallbackRuntimeFolderPlantedByOthersIsRefused"
passed="100% tests passed, 0 tests failed out of 2"
skipped_allowed=$(printf '%s\n\nThe following tests did not run:\n\t 12 - %s (Skipped)' "$passed" "$allowed")

# Xvfb taken away: the run fails at once, names the peer and its package, and runs no test.
mv "$bin/Xvfb" "$work/Xvfb.away"
run "$passed"
[ "$rc" -ne 0 ] || fail "a run without Xvfb succeeded"
grep -q "missing peer: Xvfb (package xvfb)" <<<"$out" || fail "a run without Xvfb did not name it: $out"
[ ! -e "$work/ctest.ran" ] || fail "a run without Xvfb ran the tests"
mv "$work/Xvfb.away" "$bin/Xvfb"

# Every peer there, one allowed skip: the run succeeds and lists every allowed skip with its reason.
run "$skipped_allowed"
[ "$rc" -eq 0 ] || fail "a run with only an allowed skip failed: $out"
[ -e "$work/ctest.ran" ] || fail "the tests did not run"
grep -q "^Allowed skips:" <<<"$out" || fail "no list of allowed skips: $out"
listed=$(sed -n '/^Allowed skips:/,/^[^ ]/p' <<<"$out" | grep -c '^  [A-Za-z]*\.[A-Za-z]*: ..*')
[ "$listed" -ge 1 ] || fail "the allowed skips are not listed with their reasons: $out"
while read -r name; do
  grep -q "^  $name: ..*" <<<"$out" || fail "$name is listed without its reason"
done < <(sed -n '/^Allowed skips:/,/^[^ ]/s/^  \([A-Za-z]*\.[A-Za-z]*\):.*/\1/p' <<<"$out")
grep -q "^  $allowed: ..*" <<<"$out" || fail "$allowed is not among the allowed skips"
grep -q "skipped as allowed: $allowed" <<<"$out" || fail "the allowed skip is not reported: $out"
# The run ends with the wall time of each stage it went through.
for stage in install build tests; do
  sed -n '/^Stage times:/,$p' <<<"$out" | grep -Eq "^  $stage +[0-9]+ s$" || fail "no time for the $stage stage: $out"
done

# A skip outside the list fails the run, by name.
run "$(printf '%s\n\t 40 - SourceModes.DesktopModeSendsTheScreenUpright (Skipped)' "$skipped_allowed")"
[ "$rc" -ne 0 ] || fail "a run with a skip outside the list succeeded"
grep -q "SourceModes.DesktopModeSendsTheScreenUpright skipped, and no skip is allowed there" <<<"$out" ||
  fail "the skip outside the list was not named: $out"

# A failing test still fails the run, with the allowed skips listed after it; the run's last lines mark the
# stage failed and name the test, where a CI page that shows only the end of the output still shows them.
stub ctest 'touch "$STUB_CTEST_RAN"; cat "$STUB_CTEST_OUTPUT"; exit 8'
failed_test="OrnvisClip.EveryContainerReachesTheCameraInOrderAtTheClipsOwnRate"
failure="../tests/ornvis/ui/OrnvisClip_gui_test.cpp:420: Failure"
failed_result=$(printf '1/2 Test  #7: %s ....***Failed  3.1 sec\n[ RUN      ] %s\n%s\nExpected: s.backwards == 0' \
                "$failed_test" "$failed_test" "$failure")
run "$(printf '%s\n%s\n\nThe following tests FAILED:\n\t 7 - %s (Failed)\nErrors while running CTest' \
       "$failed_result" "$skipped_allowed" "$failed_test")"
[ "$rc" -ne 0 ] || fail "a run whose ctest failed succeeded"
grep -q "^Allowed skips:" <<<"$out" || fail "no list of allowed skips after a failed run: $out"
summary=$(sed -n '/^Stage times:/,$p' <<<"$out")
grep -Eq "^  tests +[0-9]+ s  FAILED$" <<<"$summary" || fail "the failed stage is not marked at the end: $out"
grep -q "^  failed in tests: $failed_test (Failed)$" <<<"$summary" || fail "the failed test is not named at the end: $out"
sed -n "/^What failed in tests said first:/,\$p" <<<"$summary" | grep -qF "    $failure" ||
  fail "what the failed test said is not shown at the end: $out"

stub ctest "$ctest_like"

# A filter that matches no test (a renamed test, a typo in -R) fails the run, here and in the later stages'
# scripts, which take ctest arguments too.
no_tests="No tests were found!!!"
run "$no_tests"
[ "$rc" -ne 0 ] || fail "a run in which no test matched succeeded: $out"
mkdir -p "$work/clang"
for script in test-tsan test-clang; do
  printf '%s\n' "$no_tests" >"$work/ctest.out"
  out=$(env -i PATH="$bin" HOME="$work" ORN_CLANG_BUILD="$work/clang" \
        STUB_CTEST_OUTPUT="$work/ctest.out" STUB_CTEST_RAN="$work/ctest.ran" bash "$root/scripts/$script" \
        -R NoSuchTest 2>&1)
  rc=$?
  [ "$rc" -ne 0 ] || fail "scripts/$script succeeded though no test matched: $out"
done

# The later stages' builds, beside the tests: one that fails (here the clang build) fails the run and is
# marked at the end, though every test passed.
stub cmake 'case "$*" in *"$ORN_CLANG_BUILD"*) exit 1 ;; esac; exit 0'
ORN_TEST_WARM=1 run "$skipped_allowed"
[ "$rc" -ne 0 ] || fail "a run whose clang build failed beside the tests succeeded: $out"
summary=$(sed -n '/^Stage times:/,$p' <<<"$out")
grep -Eq "^  later builds \(beside\) +[0-9]+ s  FAILED$" <<<"$summary" ||
  fail "the failed build beside the tests is not marked at the end: $out"
# They build with the user's own compiler cache, found through the home the run was started with, not in
# the tests' hermetic folders.
stub cmake 'case "$*" in *"$ORN_CLANG_BUILD"*) echo "$HOME" >"$ORN_CLANG_BUILD.home" ;; esac; exit 0'
mkdir -p "$work/clang"
ORN_TEST_WARM=1 run "$skipped_allowed"
[ "$rc" -eq 0 ] || fail "a run whose builds beside the tests all passed failed: $out"
[ "$(cat "$work/clang.home" 2>/dev/null)" = "$work" ] ||
  fail "the builds beside the tests ran with the home $(cat "$work/clang.home" 2>/dev/null), not the user's ($work)"

[ "$failures" -eq 0 ] && echo "scripts/test keeps its promises"
exit $((failures > 0))
