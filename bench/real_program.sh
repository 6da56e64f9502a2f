#!/usr/bin/env bash
# The benchmarks of the real program: builds the release game, its demo game and the benchmarks (build/rel), then
# runs the game's states pinned to cores 0-1 (QORM_BENCH_CORES names others), away from builds on the other cores,
# each with its sound on SDL's dummy driver and through PulseAudio (a server of the benchmark's own with a null
# sink, free to run on every core as a desktop's is; Debian package pulseaudio, installed here when missing).
# Arguments name states (start title title30 movie story music select config timer keytone) and sound outputs
# (--sound=dummy, --sound=pulse, --sound=sdl-pulse: SDL's own driver for PulseAudio); none runs every state on dummy
# and pulse, in about ten minutes.
# "timer" is the music game's timer clock against the heard song; "keytone" what a player hears of a key tone's
# latency; both through the PulseAudio server, on the game's own output and on SDL's driver for it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh pulseaudio
cores="${QORM_BENCH_CORES:-0,1}"
states=()
outputs=()
timer=$(($# == 0))
keytone=$(($# == 0))
for arg in "$@"; do
  case "$arg" in
    timer) timer=1 ;;
    keytone) keytone=1 ;;
    --sound=*) outputs+=("$arg") ;;
    *) states+=("$arg") ;;
  esac
done
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_TESTS=OFF -DQORM_BENCH=ON >/dev/null
cmake --build build/rel -j3 --target qorm demo_game real_program presentprobe music_bench keytone_bench >/dev/null
if [ $# -eq 0 ] || [ ${#states[@]} -gt 0 ] || { [ ${#outputs[@]} -gt 0 ] && [ "$timer$keytone" = 00 ]; }; then
  taskset -c "$cores" build/rel/bench/realprogram/real_program "${outputs[@]}" "${states[@]}"
fi
if [ "$timer" -eq 1 ]; then
  echo
  echo "judgement clock, MusicTimingMode=Timer, against the heard song (goal: within 1 ms, like Wave mode)"
  taskset -c "$cores" build/rel/bench/music_bench --benchmark_filter=TimerClock 2>&1 | grep -E "TimerClock|error"
fi
if [ "$keytone" -eq 1 ]; then
  echo
  echo "a key tone's Play to its first frame heard, through PulseAudio (goal: no later than on SDL's driver)"
  echo "cores $cores; load $(cut -d' ' -f1 /proc/loadavg) (1 min), $(nproc) cores"
  taskset -c "$cores" build/rel/bench/keytone_bench 2>&1 | grep -E "KeyTone|error"
fi
