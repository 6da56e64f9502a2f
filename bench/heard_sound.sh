#!/usr/bin/env bash
# What a player hears of the real program's sound through a PulseAudio server (bench/realprogram/heard_sound.cpp):
# builds the release game, its demo game and the benchmark (build/release, the folder ./run.sh plays from), installs
# PulseAudio when missing, and runs
#   heard_sound.sh [SECONDS] [--busy=N]   the music game in auto play, song after song, for SECONDS (600: the goal's
#                                         ten minutes), the game and the server on two cores beside N (8) busy loops
#                                         there; the holes inside the songs (goal: none)
#   heard_sound.sh menu-sound             the title's focus sound, key press to heard, before and after a song
#                                         (goal: p90 <= 75 ms)
#   heard_sound.sh key-tone               the music game's key tones and chords, key press to heard (goal: p90
#                                         <= 25 ms), each chord's tones started once
#   heard_sound.sh restart                the sound back after the server restarts (goal: 5 s)
#   heard_sound.sh silent-server          start to the title with a server that never answers (goal: 5 s)
#   heard_sound.sh all                    the three, the capture for SECONDS (600) as given after "all"
# The game and the server run on cores 0-1 (QORM_BENCH_CORES names others); the benchmark, its recorder and the X
# server on every core. QORM_HEARD_SOUND_FILE keeps the capture (raw s16le, 44100 Hz, stereo); QORM_BENCH_PROGRAM
# names another build's program to measure instead (e.g. an older commit's, for an A/B in one session).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh pulseaudio
QORM_BUILD_JOBS=3 ./scripts/release.sh qorm demo_game heard_sound presentprobe >/dev/null
bench=build/release/bench/realprogram/heard_sound
echo "$(git log -1 --format='%h %s'); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
case "${1:-}" in
  menu-sound | key-tone | restart | silent-server) "$bench" "$1" ;;
  all)
    shift
    "$bench" holes "$@"
    echo
    "$bench" restart
    echo
    "$bench" silent-server
    ;;
  *) "$bench" holes "$@" ;;
esac
