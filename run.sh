#!/usr/bin/env bash
# Installs what is missing, makes a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_TESTS=OFF -DQORM_BENCH=OFF
cmake --build build/release -j "$(nproc)" --target qorm demo_game
exec ./build/release/app/qorm "$@"
