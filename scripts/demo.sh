#!/usr/bin/env bash
# The main job: starts a session and the hidden application in it, shows the
# values it publishes and talks to it through its command channel.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh)
export MERVANTO_ROOT=${MERVANTO_ROOT:-$(mktemp -d /tmp/mervanto-demo-XXXXXX)}
mvctl="$dir/bin/mvctl"
echo "session root: $("$mvctl" root)"

"$dir/bin/PvHide32" &
hidden=$!
trap 'kill $hidden 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  "$mvctl" hidden values | grep -q '^window  *[0-9]' && break
  sleep 0.05
done

echo "--- published values"
"$mvctl" hidden values
echo "--- command block: open the device (class 4)"
"$mvctl" hidden send 4 0
echo "--- command block: is the device in use (class 3, command 4103)"
"$mvctl" hidden send 3 4103
echo "--- command block: close the device (class 5)"
"$mvctl" hidden send 5 0
echo "--- a second start with \"terminate\" ends the hidden application"
"$dir/bin/PvHide32" terminate
wait $hidden
trap - EXIT
echo "--- its log"
cat "$MERVANTO_ROOT/log/debug.log"
