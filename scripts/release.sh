#!/usr/bin/env bash
# Configures the one release build, build/release, that ./run.sh plays and the benchmarks measure, and builds the
# targets named (none: only configures). The benchmarks are configured but built only when named, so that the game
# starts without them and the README's commands find them in the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_TESTS=OFF -DQORM_BENCH=ON >/dev/null
if [ $# -gt 0 ]; then cmake --build build/release -j "${QORM_BUILD_JOBS:-$(nproc)}" --target "$@"; fi
