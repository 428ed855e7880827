#!/usr/bin/env bash
# The main job: a call through TAPI as the system's users meet it, on the
# simulated serial Desktop adapter (on the simulated USB adapter with --usb).
# A fresh session gets the build's files; the kernel host runs with the
# adapter (the serial one on COM2 with LmNtDrv and PvWave32 on its mixer
# channel); PvHide32 drives it; the console telephony application (mvtapi)
# adds the provider PvTsp32 to the telephony service (mvtapisrv) and opens
# its line. The line rings with a caller ID, the call is answered, a tone
# file is played to the line and the line's tone recorded into a WAV file
# (both measured), PvHide32 plays the file and records the line itself for a
# client (measured too), a digit pressed on the set reaches the application and
# the application sends one to the line, and the call is dropped; then a
# call is placed and the far end answers. Every state is printed as it
# happens; the script ends non-zero when a step did not happen.
#
# Usage: scripts/demo.sh [--usb]
# MV_BIN=<folder> takes the programs of that build folder's bin instead of
# building; MERVANTO_ROOT=<folder> puts the session there.
set -euo pipefail
cd "$(dirname "$0")/.."
model=serial
case "${1:-}" in
  "") ;;
  --usb) model=usb ;;
  *)
    echo "usage: scripts/demo.sh [--usb]" >&2
    exit 2
    ;;
esac
if [ -n "${MV_BIN:-}" ]; then
  bin=$(cd "$MV_BIN" && pwd)
else
  dir=$(bash scripts/build.sh)
  bin="$PWD/$dir/bin"
fi
export MERVANTO_ROOT=${MERVANTO_ROOT:-$(mktemp -d /tmp/mervanto-demo-XXXXXX)}
root=$MERVANTO_ROOT
mvctl="$bin/mvctl"
limit=30 # seconds: the longest wait for one step
hidden_key='HKEY_LOCAL_MACHINE\SOFTWARE\Porvent\Lumora\PvHide32'
telephony_key='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony'
out="$root/mvtapi.out"
tone_file="$root/drive_c/tone.wav" # C:\tone.wav of the session
events_out="$root/events.out"
hub_recorded="$root/drive_c/hub-recorded.wav" # C:\hub-recorded.wav of the session
recorded="$root/recorded.wav"
heard="$root/line-heard.wav"
played_hz=440
line_hz=1000
hidden=
console=
printer=
watcher=

step() { echo "=== $*"; }

finish() {
  rc=$?
  trap - EXIT
  if [ -n "$console" ] && kill -0 "$console" 2>/dev/null; then
    "$mvctl" tapi send quit >/dev/null 2>&1 || kill "$console" 2>/dev/null || true
    wait "$console" 2>/dev/null || true
  fi
  for p in "$printer" "$watcher"; do
    [ -n "$p" ] || continue
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "$hidden" ] && kill -0 "$hidden" 2>/dev/null; then
    step 'a second start with "terminate" ends the hidden application'
    "$bin/PvHide32" terminate || true
    wait "$hidden" 2>/dev/null || true
  fi
  "$mvctl" tapi stop >/dev/null 2>&1 || true
  "$mvctl" devices stop >/dev/null 2>&1 || true
  if [ "$rc" -ne 0 ]; then
    echo "--- the hidden application's log (last lines)"
    tail -n 40 "$root/log/debug.log" 2>/dev/null || true
    echo "--- the telephony service's log (last lines)"
    tail -n 20 "$root/tapi/tapisrv.log" 2>/dev/null || true
    echo "FAILED (session root $root)"
  else
    echo "=== the calls went through every step; the recording is $recorded"
  fi
  exit "$rc"
}
trap finish EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A command to the console application, which prints its answer among its
# events; fails when the command failed.
tapi() {
  local answer
  answer=$("$mvctl" tapi send "$@" 2>&1) || fail "mvtapi: $* -> $answer"
}

# Waits until the console printed a line with the text.
wait_line() {
  local deadline=$((SECONDS + limit))
  until grep -qF -- "$1" "$out" 2>/dev/null; do
    kill -0 "$console" 2>/dev/null || fail "the console ended without: $1"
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

# Waits until the adapter's state has the words.
wait_state() {
  local deadline=$((SECONDS + limit))
  until "$mvctl" "${sim[@]}" state | grep -qF -- "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the adapter never showed \"$1\""
    sleep 0.05
  done
  "$mvctl" "${sim[@]}" state | grep -F -- "$1" | sed 's/^/    adapter: /'
}

# Waits until the adapter was told something with the words.
wait_told() {
  local deadline=$((SECONDS + limit))
  until "$mvctl" "${sim[@]}" "${sim_told[@]}" | grep -qF -- "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the adapter was never told \"$1\""
    sleep 0.05
  done
  "$mvctl" "${sim[@]}" "${sim_told[@]}" | grep -F -- "$1" | tail -n 1 |
    sed -E 's/^out [0-9a-f]+ //; s/^/    adapter told: /'
}

# The frequency a WAV file holds, measured; fails unless it is within 2% of
# the one expected.
measure() {
  local what=$1 file=$2 expected=$3 result hz
  result=$("$mvctl" wave measure "$file") || fail "$what: $result"
  echo "    $what: $result"
  hz=${result%% Hz*}
  [ $((hz * 50)) -ge $((expected * 49)) ] && [ $((hz * 50)) -le $((expected * 51)) ] ||
    fail "$what holds $hz Hz, not $expected Hz"
}

now() { date +%s%N; }
# The time since a moment of now(), in seconds.
took() {
  local ms=$((($(now) - $1) / 1000000))
  printf '%d.%03d s' $((ms / 1000)) $((ms % 1000))
}

step "session root: $("$mvctl" root)"
step "install the build's files into the session"
"$mvctl" install
# The provider's installation asks for a PBX unless one is named beforehand.
"$mvctl" reg add "$hidden_key" /v "When installing: Predefined PBX" /t REG_SZ /d DISABLED >/dev/null
if [ "$model" = serial ]; then
  sim=(serialsim)
  line_taken=line=taken line_free=line=free
  # What the adapter was told: its commands (dialling 140 with the digit).
  sim_told=(commands) sim_clear=(commands clear) told_digit="140 7"
  step 'the hidden application drives the serial adapter on COM2: "Com-Port" 2, "Handle USB" 0'
  "$mvctl" reg add "$hidden_key" /v "Com-Port" /t REG_DWORD /d 2 >/dev/null
  "$mvctl" reg add "$hidden_key" /v "Handle USB" /t REG_DWORD /d 0 >/dev/null
  "$mvctl" reg add 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\LmNtDrv\Parameters' \
    /v ComPort /t REG_SZ /d COM2 >/dev/null
  step "start the kernel host, plug the simulated serial adapter into COM2, start LmNtDrv"
  "$mvctl" serialsim plug COM2
  echo "kernel host pid $("$mvctl" devices pid)"
  "$mvctl" service start LmNtDrv
  "$mvctl" service query LmNtDrv
else
  sim=(usbsim)
  line_taken=line=seized line_free=line=idle
  # What the adapter was told: its output reports (the DTMF tone of a digit).
  sim_told=(reports) sim_clear=(reports clear) told_digit="; tone 7"
  step 'the hidden application drives a USB adapter: "Com-Port" 96, "Handle USB" 1'
  "$mvctl" reg add "$hidden_key" /v "Com-Port" /t REG_DWORD /d 96 >/dev/null
  "$mvctl" reg add "$hidden_key" /v "Handle USB" /t REG_DWORD /d 1 >/dev/null
  step "start the kernel host and plug the simulated USB adapter"
  echo "kernel host pid $("$mvctl" devices start)"
  "$mvctl" usbsim plug 10
fi

step "start PvHide32"
"$bin/PvHide32" &
hidden=$!
deadline=$((SECONDS + limit))
until "$mvctl" hidden values | grep -q '^window  *[0-9]'; do
  kill -0 "$hidden" 2>/dev/null || fail "PvHide32 ended at its start"
  [ "$SECONDS" -lt "$deadline" ] || fail "PvHide32 made no window within $limit s"
  sleep 0.05
done
"$mvctl" hidden values | sed 's/^/    /'

step "mvtapi adds the provider PvTsp32 to the telephony service (lineAddProvider)"
added=$(cd "$root" && "$bin/mvtapi" providers add PvTsp32.tsp , providers) ||
  fail "the provider was not added: $added"
echo "$added" | sed 's/^/    /'
provider=$(echo "$added" | sed -n 's/^provider \([0-9]*\) added$/\1/p')
[ -n "$provider" ] || fail "mvtapi named no provider it added"
if [ "$model" = usb ]; then
  # The USB adapter hears no dial tone itself: the provider dials at once.
  "$mvctl" reg add "$telephony_key\\Provider$provider" /v CheckDialtone /t REG_DWORD /d 0 >/dev/null
fi

step "start mvtapi: it lists the lines and opens line 0"
: >"$out"
(cd "$root" && exec "$bin/mvtapi" --listen lines , open 0) >"$out" 2>&1 &
console=$!
tail -n +1 -f --pid="$console" "$out" | sed -u 's/^/    mvtapi: /' &
printer=$!
# It takes commands from the session tool before it runs its own.
wait_line "line 0 open"

step "the line rings, the caller ID comes between the rings"
call_start=$(now)
"$mvctl" "${sim[@]}" ring 2000,4000 >/dev/null
tapi wait offering
"$mvctl" "${sim[@]}" callerid 5551234 "JOHN SMITH" >/dev/null
wait_line 'callerid 5551234 "JOHN SMITH"'

step "mvtapi answers the call"
tapi answer
tapi wait connected
wait_state "$line_taken"
tapi info

step "the call's wave devices (lineGetID)"
tapi id wave/out
tapi id wave/in

step "a $played_hz Hz tone file is played to the line"
"$mvctl" wave tone "$tone_file" "$played_hz" 2000 | sed 's/^/    /'
"$mvctl" "${sim[@]}" audio heard line >/dev/null # forgets what it heard before
tapi play "$tone_file"
"$mvctl" "${sim[@]}" audio heard line "$heard" | sed 's/^/    line: /'
measure "what the line heard" "$heard" "$played_hz"

step "the line says a $line_hz Hz tone, mvtapi records the call into $recorded"
"$mvctl" "${sim[@]}" audio say line "$line_hz" 4000 >/dev/null
tapi record "$recorded" 2000
measure "the recording" "$recorded" "$line_hz"

step "PvHide32 plays the tone file to the line itself (a client's request 4224)"
: >"$events_out"
"$mvctl" events pstn --timeout $((limit * 4000)) >"$events_out" 2>&1 &
watcher=$!
wait_file_line "$events_out" "attached"
"$mvctl" "${sim[@]}" audio heard line >/dev/null
echo "    hub: $("$mvctl" hidden send 3 4224 0 'C:\tone.wav')"
wait_file_line "$events_out" "event 4145 "
grep -F "event 4145 " "$events_out" | head -n 1 | sed 's/^/    client (mvctl events pstn): played, /'
"$mvctl" "${sim[@]}" audio heard line "$heard" | sed 's/^/    line: /'
measure "what the line heard" "$heard" "$played_hz"

step "PvHide32 records the line's $line_hz Hz tone into $hub_recorded (request 4226)"
"$mvctl" "${sim[@]}" audio say line "$line_hz" 4000 >/dev/null
echo "    hub: $("$mvctl" hidden send 3 4226 $((2 | (0x2 << 16))) 'C:\hub-recorded.wav')"
wait_file_line "$events_out" "event 4146 "
grep -F "event 4146 " "$events_out" | head -n 1 | sed 's/^/    client (mvctl events pstn): recorded, /'
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
watcher=
measure "PvHide32's recording" "$hub_recorded" "$line_hz"

if [ "$model" = serial ]; then
  step "a key is pressed on the set: 5"
  "$mvctl" serialsim key 5 >/dev/null
else
  # The USB adapter tells its two telephone sets' keys apart; the provider
  # gives the first set's keys to its phone device, the second's to the line.
  step "a key is pressed on the second telephone set: 5"
  "$mvctl" usbsim key 5 second >/dev/null
fi
tapi wait digit
wait_line "digit 5"

step "mvtapi sends the digit 7 to the line (lineGenerateDigits)"
"$mvctl" "${sim[@]}" "${sim_clear[@]}" >/dev/null
tapi digits 7
wait_line "generated"
wait_told "$told_digit"

step "mvtapi drops the call"
tapi drop
tapi wait idle
wait_state "$line_free"
echo "    the answered call took $(took "$call_start") from the first ring to idle"

step "mvtapi places a call to 5551234"
call_start=$(now)
tapi call 5551234
if [ "$model" = serial ]; then
  tapi wait ringback
  step "the far end answers: the adapter reports voice (108)"
  "$mvctl" serialsim event 108 >/dev/null
else
  tapi wait dialing
  step "the far end answers: a voice is said on the line"
  "$mvctl" usbsim audio say line 300+1200 6000 >/dev/null
fi
tapi wait connected
step "mvtapi drops the call"
tapi drop
tapi wait idle
echo "    the placed call took $(took "$call_start") from the dialling to idle"
tapi quit
wait "$console" || fail "mvtapi ended with an error"
console=
