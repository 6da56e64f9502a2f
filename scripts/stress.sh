#!/usr/bin/env bash
# stress.sh BINARY FILTER COPIES [BUSY]: runs COPIES copies of a test program's FILTER at once beside BUSY busy loops
# (default 8), with the sanitizer options of ./test.sh, and prints how many passed and what the others reported. A test
# that waits for states and never for wall time passes every copy, however loaded the machine is.
bin=$1 filter=$2 copies=$3 busy=${4:-8}
out=$(mktemp -d)
busy_pids=() test_pids=()
for i in $(seq 1 "$busy"); do (while :; do :; done) & busy_pids+=($!); done
start=$SECONDS
for i in $(seq 1 "$copies"); do
  (ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout 1800 "$bin" --gtest_filter="$filter" >"$out/$i.log" 2>&1; echo "rc=$?" >>"$out/$i.log") &
  test_pids+=($!)
done
wait "${test_pids[@]}"
kill "${busy_pids[@]}" 2>/dev/null
pass=$(grep -l '^rc=0$' "$out"/*.log | wc -l)
echo "$(basename "$bin") $filter: $pass of $copies passed in $((SECONDS - start)) s (logs: $out)"
for f in "$out"/*.log; do grep -q '^rc=0$' "$f" || { echo "== $f"; grep -E "Failure|rc=|rror|Expected|Which is|after" "$f" | head -20; }; done
