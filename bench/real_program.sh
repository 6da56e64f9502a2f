#!/usr/bin/env bash
# The benchmarks of the real program: builds the release game, its demo game and the benchmark (build/rel), then
# runs the game's states pinned to cores 0-1 (QORM_BENCH_CORES names others), away from builds on the other cores.
# Arguments name states (start title title30 movie story music timer); none runs them all, in a few minutes.
# "timer" is the music game's timer clock against the heard song, on the real sound device (the music benchmark;
# it needs PulseAudio, Debian package pulseaudio, and starts a server of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${QORM_BENCH_CORES:-0,1}"
states=()
timer=$(($# == 0))
for state in "$@"; do
  if [ "$state" = timer ]; then timer=1; else states+=("$state"); fi
done
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_TESTS=OFF -DQORM_BENCH=ON >/dev/null
cmake --build build/rel -j3 --target qorm demo_game real_program presentprobe music_bench >/dev/null
if [ $# -eq 0 ] || [ ${#states[@]} -gt 0 ]; then
  taskset -c "$cores" build/rel/bench/realprogram/real_program "${states[@]}"
fi
if [ "$timer" -eq 1 ]; then
  echo
  echo "judgement clock, MusicTimingMode=Timer, against the heard song (goal: within 1 ms, like Wave mode)"
  taskset -c "$cores" build/rel/bench/music_bench --benchmark_filter=TimerClock 2>&1 | grep -E "TimerClock|error"
fi
