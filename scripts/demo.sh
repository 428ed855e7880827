#!/usr/bin/env bash
# The main job: the first call end to end with the simulated USB adapter.
# A fresh session gets the build's files, the hidden application (PvHide32)
# is set to drive a USB adapter ("Com-Port" 96, "Handle USB" 1), the kernel
# host runs with a simulated adapter plugged, and a client (mvcall) holds the
# device while the line rings with a caller ID; the client answers, a key is
# pressed on the set, the client hangs up. Each step is printed as it
# happens; the script ends non-zero when a step did not happen.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh)
bin="$PWD/$dir/bin"
export MERVANTO_ROOT=${MERVANTO_ROOT:-$(mktemp -d /tmp/mervanto-demo-XXXXXX)}
mvctl="$bin/mvctl"
limit=20 # seconds: the longest wait for one step
key='HKEY_LOCAL_MACHINE\SOFTWARE\Porvent\Lumora\PvHide32'
out="$MERVANTO_ROOT/mvcall.out"
events_out="$MERVANTO_ROOT/events.out"
hidden=
client=
printer=
watcher=

step() { echo "=== $*"; }

finish() {
  rc=$?
  trap - EXIT
  if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then kill "$client" 2>/dev/null || true; fi
  if [ -n "$hidden" ] && kill -0 "$hidden" 2>/dev/null; then
    step 'a second start with "terminate" ends the hidden application'
    "$bin/PvHide32" terminate || true
    wait "$hidden" 2>/dev/null || true
  fi
  if [ -n "$printer" ]; then kill "$printer" 2>/dev/null || true; fi
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; fi
  "$mvctl" devices stop >/dev/null 2>&1 || true
  if [ "$rc" -ne 0 ]; then
    echo "--- the hidden application's log (last lines)"
    tail -n 40 "$MERVANTO_ROOT/log/debug.log" 2>/dev/null || true
    echo "FAILED (session root $MERVANTO_ROOT)"
  else
    echo "=== the call went through every step (session root $MERVANTO_ROOT)"
  fi
  exit "$rc"
}
trap finish EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits until the client printed a line with the text; fails after the limit
# or when the client ended without printing it.
wait_line() {
  local deadline=$((SECONDS + limit))
  until grep -qF -- "$1" "$out" 2>/dev/null; do
    if ! kill -0 "$client" 2>/dev/null; then
      grep -qF -- "$1" "$out" 2>/dev/null && return 0
      fail "the client ended without: $1"
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "no \"$1\" within $limit s"
    sleep 0.05
  done
}

# Waits until a file has a line with the text.
wait_file_line() {
  local deadline=$((SECONDS + limit))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no \"$2\" in $1 within $limit s"
    sleep 0.05
  done
}

# Waits until the device received an output report whose text has the words.
wait_report() {
  local deadline=$((SECONDS + limit))
  until "$mvctl" usbsim reports | grep -qF -- "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the device got no report with \"$1\""
    sleep 0.05
  done
  "$mvctl" usbsim reports | grep -F -- "$1" | tail -n 1 | sed 's/^/    device: /'
}

step "session root: $("$mvctl" root)"
step "install the build's files into the session"
"$mvctl" install
step "the hidden application drives a USB adapter: \"Com-Port\" 96, \"Handle USB\" 1"
"$mvctl" reg add "$key" /v "Com-Port" /t REG_DWORD /d 96 >/dev/null
"$mvctl" reg add "$key" /v "Handle USB" /t REG_DWORD /d 1 >/dev/null
"$mvctl" reg query "$key"
step "start the kernel host and plug the simulated adapter"
echo "kernel host pid $("$mvctl" devices start)"
"$mvctl" usbsim plug 10

step "start PvHide32"
"$bin/PvHide32" &
hidden=$!
deadline=$((SECONDS + limit))
until "$mvctl" hidden values | grep -q '^window  *[0-9]'; do
  kill -0 "$hidden" 2>/dev/null || fail "PvHide32 ended at its start"
  [ "$SECONDS" -lt "$deadline" ] || fail "PvHide32 made no window within $limit s"
  sleep 0.05
done
"$mvctl" hidden values

step "start the client (mvcall): it registers, opens the device and waits for a call"
: >"$out"
"$bin/mvcall" --timeout "$limit" >"$out" 2>&1 &
client=$!
tail -n +1 -f --pid="$client" "$out" | sed -u 's/^/    /' &
printer=$!
wait_line "waiting for a call"

step "the line rings"
"$mvctl" usbsim ring 2000,4000
wait_line "event RING (118)"
step "the caller ID arrives between the rings"
"$mvctl" usbsim callerid 5551234 "JOHN SMITH" >/dev/null
wait_line "event CALLER-ID (225)"
wait_line "answered"
step "the switching command reached the device as its output report"
wait_report "line seized"

step "call-progress detection on (device command 140 with 31): a busy tone said on the line"
: >"$events_out"
"$mvctl" events pstn --timeout $((limit * 1000)) >"$events_out" 2>&1 &
watcher=$!
wait_file_line "$events_out" "attached"
echo "    hub: $("$mvctl" hidden send 0x8003 140 31)"
"$mvctl" usbsim audio say line 480+620 4000 500,500 | sed 's/^/    line: /'
wait_file_line "$events_out" "event 107 "
grep -F "event 107 " "$events_out" | head -n 1 | sed 's/^/    client (mvctl events pstn): /'
echo "    busy (107) reached the client"
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
watcher=
"$mvctl" hidden send 0x8003 140 30 >/dev/null

step "a key is pressed on the set: 5"
"$mvctl" usbsim key 5 >/dev/null
wait_line "digit 5"
wait_line "hung up"
step "the hang-up released the line"
wait_report "line released"
wait_line "the call is done"
client_rc=0
wait "$client" || client_rc=$?
client=
[ "$client_rc" -eq 0 ] || fail "the client ended with $client_rc"
wait "$printer" 2>/dev/null || true
printer=
