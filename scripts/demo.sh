#!/usr/bin/env bash
# The main job: starts a session and shows what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh)
export MERVANTO_ROOT=${MERVANTO_ROOT:-$(mktemp -d /tmp/mervanto-demo-XXXXXX)}
echo "session root: $MERVANTO_ROOT"
"$dir/bin/mvctl" root
