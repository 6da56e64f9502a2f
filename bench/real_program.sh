#!/usr/bin/env bash
# The benchmarks of the real program: builds the release game, its demo game and the benchmark (build/rel), then
# runs the game's states pinned to cores 0-1 (QORM_BENCH_CORES names others), away from builds on the other cores.
# Arguments name states (start title title30 movie story music); none runs them all, in a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${QORM_BENCH_CORES:-0,1}"
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_TESTS=OFF -DQORM_BENCH=ON >/dev/null
cmake --build build/rel -j3 --target qorm demo_game real_program presentprobe >/dev/null
exec taskset -c "$cores" build/rel/bench/realprogram/real_program "$@"
