#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, runs the
# tests that start threads again under ThreadSanitizer, then runs each fuzz target briefly over its seed corpus when
# clang is present. A phase whose tests fail does not stop the later ones; the script ends non-zero if any failed.
# Each phase prints its time ("phase NAME: N s").
#
# The next build runs beside each test phase, at the lowest priority, on what the tests leave of the processors:
# many tests mostly wait (the real program runs on its real clock), so the cores would otherwise stand idle. Its
# output goes to build/NAME.log; its warnings and, when it fails, its end are printed when it is joined.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
jobs=$(nproc)
failed=()

phase() {
  local name=$1 start=$SECONDS
  shift
  if "$@"; then
    echo "phase $name: $((SECONDS - start)) s"
  else
    echo "phase $name: $((SECONDS - start)) s, FAILED"
    failed+=("$name")
  fi
}

# Only what a phase runs is built: the benchmarks are not (the README says how to build and run them).
asan_build() {
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORM_SANITIZE=ON -DQORM_BENCH=OFF &&
    cmake --build build/test -j "$jobs"
}
asan_tests() {
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600 || status=$?
  skipped_cases build/test
  return "$status"
}
# CTest names the programs and tests that skipped; this names each skipped case with its place and reason, from the
# run's log (a program that CTest runs as one test may have skipped one case of many).
skipped_cases() {
  awk '/: Skipped$/ { where = $0; sub(/: Skipped$/, "", where); why = ""; reading = 1; next }
    reading && /^\[  SKIPPED \] [^ ]+ \(/ { print "skipped: " $4 " (" where "): " why; reading = 0; next }
    reading { why = why (why == "" ? "" : " ") $0 }' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}

# ThreadSanitizer: a build of its own that holds only the threaded test programs and the libraries they need. Its
# tests play the demo game that the first build made: the builder makes the same bytes, four times slower under the
# thread checker.
tsan_build() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORM_TSAN=ON -DQORM_BENCH=OFF \
    -DQORM_DEMO_GAME_FROM="$PWD/build/test" &&
    cmake --build build/tsan -j "$jobs"
}
# Each test program is a process, and so is each test that plays the game in real time. The checker's main thread
# sleeps before it exits, to see what threads still running do then: a second by default, 0.1 s here. A thread the
# tests leave running works within that.
tsan_tests() {
  local status=0
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=100:suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build/tsan -L threads --output-on-failure -j "$jobs" --timeout 600 || status=$?
  skipped_cases build/tsan
  return "$status"
}

# libFuzzer: only the targets are built; they run side by side, one a core. A target that finds a fault keeps its
# input and whole report in build/fuzz/crashes/NAME/ and prints the report's head: what went wrong and where.
fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORM_FUZZ=ON \
    -DQORM_TESTS=OFF -DQORM_BENCH=OFF &&
    cmake --build build/fuzz -j "$jobs" --target fuzz_targets
}
fuzz_one() {
  local name=$1 corpus="fuzz/corpus/$1" work kept="$PWD/build/fuzz/crashes/$1"
  work=$(mktemp -d)
  rm -rf "$kept"
  mkdir -p "$kept"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  local extra=()
  [ -f "fuzz/$name.dict" ] && extra+=("-dict=fuzz/$name.dict")
  # A target that needs flags of its own (a longer input, say) names them in fuzz/NAME.options.
  [ -f "fuzz/$name.options" ] && read -r -a opts <"fuzz/$name.options" && extra+=("${opts[@]}")
  # A fixed seed makes the run repeatable: a slower machine runs a prefix of the same inputs. Undefined behaviour
  # stops the target as a crash does (the build does not recover from it), with its stack.
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "build/fuzz/fuzz/$name" -seed=1 \
    -max_total_time="${QORM_FUZZ_SECONDS:-15}" -artifact_prefix="$kept/" -print_final_stats=0 "${extra[@]}" "$work" \
    >"$kept/report.txt" 2>&1; then
    echo "fuzz: $name"
    rm -rf "$work" "$kept"
  else
    rm -rf "$work"
    # One target's lines at a time: the targets run side by side.
    fuzz_told "$name" "$kept" | flock "$PWD/build/fuzz/crashes" cat
    return 1
  fi
}
# The head of a fault's report: from the sanitizer's or libFuzzer's "==PID==ERROR:" line, or UBSan's "runtime
# error:", up to 60 lines (what went wrong and the first frames of its stack; ASan's shadow map is left out), and the
# SUMMARY line when it comes later; then the kept input and how to run it again. A report without such a line (a
# target that did not start, say) shows its end.
fuzz_told() {
  local name=$1 kept=$2 report="$2/report.txt" first head input
  first=$(grep -n -m 1 -E "^==[0-9]+== ?ERROR: |: runtime error: " "$report" | cut -d: -f1)
  if [ -n "$first" ]; then
    head=$(tail -n "+$first" "$report" | awk '/^Shadow bytes around/ || NR > 60 { exit } { print }')
    echo "$head"
    grep -q "^SUMMARY: " <<<"$head" || grep -m 1 "^SUMMARY: " "$report" || true
  else
    tail -n 40 "$report"
  fi
  input=$(find "$kept" -maxdepth 1 -type f ! -name report.txt -print -quit)
  echo "fuzz: $name found a fault; its whole report: $report"
  [ -n "$input" ] && echo "fuzz: the input is kept: $input (run again: build/fuzz/fuzz/$name $input)"
  return 0
}
fuzz_runs() {
  export -f fuzz_one fuzz_told
  printf '%s\n' fuzz/*_fuzz.cpp | xargs -n 1 basename | sed 's/\.cpp$//' | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}'
}

# Runs a phase in the background at the lowest priority; join_background waits for it.
background() {
  bg_name=$1 bg_start=$SECONDS
  shift
  mkdir -p build
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    "$@"
  ) >"build/$bg_name.log" 2>&1 &
  bg_pid=$!
}
join_background() {
  local status=0
  wait "$bg_pid" || status=$?
  grep -E "warning:" "build/$bg_name.log" || true
  if [ "$status" -eq 0 ]; then
    echo "phase $bg_name: $((SECONDS - bg_start)) s (beside the phase before it; its output: build/$bg_name.log)"
  else
    tail -n 60 "build/$bg_name.log"
    echo "phase $bg_name: $((SECONDS - bg_start)) s, FAILED (its output: build/$bg_name.log)"
    failed+=("$bg_name")
  fi
  [ "$status" -eq 0 ]
}

fuzzing=false
command -v clang++ >/dev/null && ls fuzz/*_fuzz.cpp >/dev/null 2>&1 && fuzzing=true

phase asan-build asan_build
[ ${#failed[@]} -eq 0 ] || exit 1
background tsan-build tsan_build
phase asan-tests asan_tests
tsan_built=false
join_background && tsan_built=true
$fuzzing && background fuzz-build fuzz_build
$tsan_built && phase tsan-tests tsan_tests
if $fuzzing && join_background; then
  phase fuzz-runs fuzz_runs
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
