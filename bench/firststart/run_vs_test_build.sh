#!/usr/bin/env bash
# Times, on this machine and with a cold compiler cache each, the build that scripts/run makes before the
# window appears (the program and what it loads, no tests, no benchmarks) against the full build of
# scripts/test (everything, under the sanitizers), and prints both and their ratio. Each build goes to a
# temporary folder with a compiler cache of its own that starts empty, so neither warms the other.
# Usage: bench/firststart/run_vs_test_build.sh   (takes as long as both builds: many minutes)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timed_build() {  # NAME CONFIGURE-ARGS... -- BUILD-ARGS...
  local name=$1; shift
  local configure=() build=()
  while [ "$1" != "--" ]; do configure+=("$1"); shift; done
  shift
  build=("$@")
  export CCACHE_DIR=$work/ccache-$name CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  local start end
  start=$(date +%s.%N)
  cmake -S "$root" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
  cmake --build "$work/build-$name" -j"$(nproc)" "${build[@]}" >"$work/$name.log" 2>&1 ||
    { echo "$name build failed:" >&2; tail -20 "$work/$name.log" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }' 
}

run_seconds=$(timed_build run -DORN_BUILD_TESTS=OFF -DORN_BUILD_BENCH=OFF -- --target ornvis-program)
test_seconds=$(timed_build test -DORN_SANITIZE=ON --)
printf 'scripts/run build (cold cache):  %8.1f s\n' "$run_seconds"
printf 'scripts/test build (cold cache): %8.1f s\n' "$test_seconds"
awk -v r="$run_seconds" -v t="$test_seconds" 'BEGIN { printf "ratio run/test:                  %8.2f\n", r / t }' 
