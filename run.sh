#!/usr/bin/env bash
# Installs what is missing, makes a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
./scripts/release.sh qorm demo_game
exec ./build/release/app/qorm "$@"
