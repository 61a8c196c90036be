#!/bin/sh
# The hardening checks beside the normal build: the whole test suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), every
# fuzz target built with libFuzzer (build-fuzz/) and run for a bounded time
# from its checked-in seeds, and a memcheck run of the demo disc under
# valgrind (build-memcheck/). Needs clang-14, libclang-rt-14-dev and valgrind
# besides the normal build's packages (installed when missing); setpriv
# (util-linux) lets the test of an unwritable output folder run as root.
# Exits non-zero when any step fails.
set -u
cd "$(dirname "$0")/.."
. scripts/need_packages.sh
need_packages cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libimagequant-dev nlohmann-json3-dev libgtest-dev libgmock-dev python3 python3-pil xorriso genisoimage mame-tools \
  pngcheck clang-14 libclang-rt-14-dev valgrind util-linux
ROOT=$(pwd)
FUZZ_SECONDS=${SKYRUNE_FUZZ_SECONDS:-60}
CORES=$(nproc)
SUMMARY=$(mktemp)
FAILED=0
trap 'rm -f "$SUMMARY"' EXIT

note() { printf '%s\n' "$*" >>"$SUMMARY"; }

# step NAME COMMAND...: runs the command, notes PASS or FAIL and the time.
step() {
  name=$1
  shift
  echo "==> $name"
  start=$(date +%s)
  if "$@"; then verdict=PASS; else verdict=FAIL; FAILED=1; fi
  note "$(printf '%-4s %-34s %5ss' "$verdict" "$name" $(($(date +%s) - start)))"
  [ "$verdict" = PASS ]
}

need_tools() {
  missing=""
  for tool in cmake g++ clang++-14 valgrind python3; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
  done
  [ -z "$missing" ] && return 0
  echo "missing:$missing (Debian packages: cmake g++ clang-14 libclang-rt-14-dev valgrind python3)"
  return 1
}

# The tests and a demo-disc run on four workers under ThreadSanitizer.
thread_suite() {
  cmake -S . -B build-tsan -DSKYRUNE_TSAN=ON -DSKYRUNE_WERROR=ON >/dev/null &&
    cmake --build build-tsan -j "$CORES" >/dev/null &&
    ctest --test-dir build-tsan --output-on-failure -j "$CORES" || return 1
  run=build-tsan/demo-run
  rm -rf "$run" && mkdir -p "$run/out"
  build-tsan/skyrune-demo-disc "$run/disc" >/dev/null || return 1
  TSAN_OPTIONS=halt_on_error=1:exitcode=66 build-tsan/skyrune-extract "$run/disc" -o "$run/out" -j 4 >"$run/stdout" 2>"$run/stderr"
  status=$?
  note "     tsan: demo disc on 4 workers, exit $status (1: the demo's broken archive), $(grep -c '^done > ' "$run/stdout") pictures"
  [ "$status" = 1 ] || { cat "$run/stderr"; return 1; }
}

sanitizer_suite() {
  cmake -S . -B build-asan -DSKYRUNE_SANITIZE=ON -DSKYRUNE_WERROR=ON >/dev/null &&
    cmake --build build-asan -j "$CORES" >/dev/null &&
    ctest --test-dir build-asan --output-on-failure -j "$CORES"
}

fuzz_build() {
  CXX=clang++-14 cmake -S . -B build-fuzz -DSKYRUNE_FUZZ=ON -DSKYRUNE_TESTS=OFF -DSKYRUNE_WERROR=ON >/dev/null &&
    cmake --build build-fuzz -j "$CORES" --target fuzz_all >/dev/null
}

# One target: a fresh working corpus first (libFuzzer adds to the first
# folder), the checked-in seeds and kept findings second, so every run
# replays them before it mutates.
fuzz_one() {
  target=$1
  work=build-fuzz/runs/$target
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/findings"
  "build-fuzz/fuzz/$target" "$work/corpus" "fuzz/corpus/$target" -max_total_time="$FUZZ_SECONDS" \
    -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    >"$work/log" 2>&1
  echo $? >"$work/status"
}

fuzz_runs() {
  targets=$(ls fuzz/corpus)
  at_once=$CORES
  running=0
  for target in $targets; do
    fuzz_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$at_once" ]; then
      wait
      running=0
    fi
  done
  wait
  ok=0
  for target in $targets; do
    work=build-fuzz/runs/$target
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    findings=$(ls "$work/findings" | wc -l)
    status=$(cat "$work/status")
    note "$(printf '     fuzz %-22s %10s runs in %ss, %s findings, exit %s' "$target" "${runs:-?}" "$FUZZ_SECONDS" \
      "$findings" "$status")"
    if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
      ok=1
      echo "--- $target failed; findings in $work/findings:"
      ls "$work/findings"
      tail -40 "$work/log"
    fi
  done
  return $ok
}

memcheck_demo() {
  cmake -S . -B build-memcheck -DSKYRUNE_TESTS=OFF -DSKYRUNE_WERROR=ON >/dev/null &&
    cmake --build build-memcheck -j "$CORES" --target skyrune-extract skyrune-demo-disc >/dev/null || return 1
  run=build-memcheck/demo-run
  rm -rf "$run" && mkdir -p "$run/wine/dosdevices" "$run/out"
  build-memcheck/skyrune-demo-disc "$run/disc" || return 1
  ln -s "$ROOT/$run/disc" "$run/wine/dosdevices/d:"
  (cd "$run/out" && echo d | LC_ALL=C.UTF-8 WINEPREFIX="$ROOT/$run/wine" valgrind --tool=memcheck \
    --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=definite,indirect,possible \
    --error-exitcode=99 "$ROOT/build-memcheck/skyrune-extract" >../stdout 2>../valgrind.log)
  status=$?
  pictures=$(grep -c '^done > ' "$run/stdout")
  note "     memcheck: $pictures pictures written, exit $status"
  note "     memcheck: $(grep 'ERROR SUMMARY' "$run/valgrind.log" | sed 's/^==[0-9]*== //')"
  if grep -q 'All heap blocks were freed' "$run/valgrind.log"; then
    note "     memcheck: all heap blocks were freed"
  else
    for kind in 'definitely lost' 'indirectly lost' 'possibly lost' 'still reachable'; do
      note "     memcheck: $(grep "$kind:" "$run/valgrind.log" | sed 's/^==[0-9]*== *//')"
    done
  fi
  [ "$status" = 0 ] || { cat "$run/valgrind.log"; return 1; }
  [ "$pictures" -gt 0 ]
}

started=$(date +%s)
if need_tools; then
  step "sanitizer build and test suite" sanitizer_suite
  step "thread sanitizer build, tests, demo run" thread_suite
  step "fuzz build (clang-14, libFuzzer)" fuzz_build && step "fuzz runs (${FUZZ_SECONDS}s each)" fuzz_runs
  step "memcheck run of the demo disc" memcheck_demo
else
  FAILED=1
  note "FAIL tools missing"
fi

echo
echo "hardening summary ($(($(date +%s) - started))s in all):"
cat "$SUMMARY"
exit $FAILED
