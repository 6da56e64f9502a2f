#!/usr/bin/env bash
# The benchmarks of the real program: builds the release game, its demo game and the benchmarks (build/release, the
# folder ./run.sh plays from), then runs the game's states pinned to cores 0-1 (QORM_BENCH_CORES names others), away
# from builds on the other cores, each with its sound on SDL's dummy driver and through PulseAudio (a server of the
# benchmark's own with a null sink, free to run on every core as a desktop's is; Debian package pulseaudio,
# installed here when missing).
# Arguments name states (start title title30 movie story music select config timer keytone) and sound outputs
# (--sound=dummy, --sound=pulse, --sound=sdl-pulse: SDL's own driver for PulseAudio); none runs every state through
# PulseAudio, in about twenty minutes. The goals' states (title, story, music, movie) are each the median of three
# stretches of at least 30 s: idle title <= 1.5 % of a core, at a choice <= 1.5 %, story reading <= 3 %, music game
# <= 3.5 %, movie <= 5 % (the sound server's share is shown beside the game's).
# "timer" is the music game's timer clock against the heard song (goal: within 1 ms); "keytone" what a player hears
# of a key tone's latency (goal: median <= 25 ms after Play); both through the PulseAudio server, on the game's own
# output and on SDL's driver for it.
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
QORM_BUILD_JOBS=3 ./scripts/release.sh qorm demo_game real_program presentprobe music_bench keytone_bench >/dev/null
if [ $# -eq 0 ] || [ ${#states[@]} -gt 0 ] || { [ ${#outputs[@]} -gt 0 ] && [ "$timer$keytone" = 00 ]; }; then
  taskset -c "$cores" build/release/bench/realprogram/real_program "${outputs[@]}" "${states[@]}"
fi
# Each benchmark of a Google Benchmark JSON report on stdin: its name, the counters named, and against the goal the
# first counter's value for the benchmarks whose name holds JUDGED (the others are shown for comparison).
judge() {
  local judged=$1 goal=$2
  shift 2
  awk -v judged="$judged" -v goal="$goal" -v counters="$*" '
    BEGIN { n = split(counters, want, " ") }
    /"name":/ { name = $0; sub(/.*"name": "/, "", name); sub(/".*/, "", name); delete got }
    /"error_message":/ { msg = $0; sub(/.*"error_message": /, "", msg); printf "    %s: error %s\n", name, msg }
    {
      for (i = 1; i <= n; ++i)
        if ($0 ~ "\"" want[i] "\":") { v = $2; sub(/,$/, "", v); got[want[i]] = v + 0 }
    }
    /^    }/ && name != "" && (want[1] in got) {
      line = "    " name ":"
      for (i = 1; i <= n; ++i) if (want[i] in got) line = line sprintf(" %s %.2f", want[i], got[want[i]])
      if (index(name, judged)) line = line sprintf("   goal %s <= %s: %s", want[1], goal, got[want[1]] <= goal ? "met" : "NOT MET")
      print line
      name = ""
    }'
}
load() { echo "cores $cores; load $(cut -d' ' -f1 /proc/loadavg) (1 min), $(nproc) cores"; }
if [ "$timer" -eq 1 ]; then
  echo
  echo "judgement clock, MusicTimingMode=Timer, against the heard song (goal: within 1 ms on the game's own output)"
  load
  taskset -c "$cores" build/release/bench/music_bench --benchmark_filter=TimerClock --benchmark_format=json 2>/dev/null |
    judge game_output 1 worst_ms after_dry_worst_ms mean_ms after_dry_mean_ms
fi
if [ "$keytone" -eq 1 ]; then
  echo
  echo "a key tone's Play to its first frame heard, through PulseAudio (goal: median <= 25 ms in the music game)"
  load
  taskset -c "$cores" build/release/bench/keytone_bench --benchmark_format=json 2>/dev/null |
    judge game_output_music_game 25 median_ms p90_ms max_ms heard played
fi
