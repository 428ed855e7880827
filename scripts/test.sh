#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [--asan]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh "$@")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)
[ "$jobs" -gt 16 ] && jobs=16
cd "$dir"
ctest -j "$jobs" --output-on-failure --timeout 180
