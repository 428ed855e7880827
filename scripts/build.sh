#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--asan]  (prints the build folder last)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
dir=build
opts=()
if [ "${1:-}" = "--asan" ]; then
  dir=build-asan
  opts+=(-DMV_SANITIZE=ON -DMV_BENCH=OFF)
fi
cmake -S . -B "$dir" "${opts[@]}" >&2
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
