#!/usr/bin/env bash
# Recovery rounds in the Win32 window under Wine: for each fault of a bad
# link or unit, lorvane.exe downloads into a simulated unit that shows it,
# over TCP to 127.0.0.1 and over COM5 linked to a pseudo-terminal (a
# restart, and the adapter pulled mid-image and plugged in again). The round status is photographed; the unit's flash and
# record must then hold the image.
#   window_rounds.sh LINUX_SIM WINDOWS_BIN_DIR OUT_DIR
set -euo pipefail
sim=$1 bin=$2 out=$3
mkdir -p "$out/screenshots"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_env.sh"
source "$here/sim_port.sh"
source "$here/../../scripts/lib/sample_image.sh"
open_window_test "$out"
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -f "$WINEPREFIX/dosdevices/com5"; stop_display' EXIT

# 32 KiB: 512 pieces, so frame 300 falls mid-image; a clean download's
# last frame, the exit, is frame 799.
readonly kImageBytes=32768
image="$out/rounds.bin"
write_image "$image" "$kImageBytes"
# The record a download writes: the start address and the size, little-endian.
record=$(python3 -c "import struct; print(struct.pack('<II', 0x08004000, $kImageBytes).hex())")

# name | link | fewest rounds | the unit's faults
cases=(
  "one-stall|tcp|2|--late-answer 100"
  "four-stalls|tcp|2|--late-answer 100,101,102,103"
  "restart|tcp|2|--reset-after 300"
  "connection-drops|tcp|2|--close-after 300"
  "erase-refused-once|tcp|2|--fail-erase 5"
  "exit-answer-lost|tcp|2|--drop-answer 799"
  "doubled-into-deaf|tcp|1|--double-answer 11 --deaf-busy 100% --write-ms 3"
  "piece-unanswered|tcp|2|--drop-answer 150,151,152"
  "restart|serial|2|--reset-after 300"
  "replug|serial|2|--replug-after 300"
)

timeout 600 "$wine" "$bin/lorvane.exe" --choose-file "Z:${image//\//\\}" >"$out/rounds-exe.log" 2>&1 &
exe_pid=$!
pids+=("$exe_pid")
mkdir -p "$WINEPREFIX/dosdevices"

status=0
for case in "${cases[@]}"; do
  IFS='|' read -r name link fewest faults <<<"$case"
  flash="$out/flash-$link-$name.bin" log="$out/sim-$link-$name.log"
  rm -f "$flash"
  # shellcheck disable=SC2086 # the faults are words
  if [ "$link" = tcp ]; then
    "$sim" --tcp 127.0.0.1:0 --flash-out "$flash" $faults >"$log" 2>&1 &
  else
    "$sim" --pty --baud 115200 --flash-out "$flash" $faults >"$log" 2>&1 &
  fi
  sim_pid=$!
  pids+=("$sim_pid")
  if [ "$link" = tcp ]; then
    args=(rounds tcp "$(sim_port "$log")" "$fewest")
  else
    ln -sfn "$(sim_pty "$log")" "$WINEPREFIX/dosdevices/com5"
    if [ "$name" = replug ]; then
      # The adapter's new device takes COM5 once it is plugged in again.
      (for _ in $(seq 600); do
        again=$(tr -d '\r' <"$log" | sed -n 's/^replugged: //p')
        if [ -n "$again" ]; then ln -sfn "$again" "$WINEPREFIX/dosdevices/com5"; break; fi
        sleep 0.05
      done) &
      pids+=("$!")
    fi
    # The list is probed when it drops down: the driver's selection needs COM5 listed.
    args=(rounds serial COM5 115200 "$fewest")
    timeout 120 "$wine" "$bin/lorvane_window_driver.exe" ports COM5 >"$out/ports-$name.log" 2>&1 || true
  fi
  drive_photographed "$bin" "$out/driver-$link-$name.log" "^round: " \
    "$out/screenshots/lorvane-wine-round-$link-$name.png" "${args[@]}" || { status=1; echo "case $link $name failed" >&2; }
  kill -TERM "$sim_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  # Judged by the unit: the image behind the bootloader, its record at 0x08003000.
  if ! cmp -s -n "$kImageBytes" -i 0:16384 "$image" "$flash"; then
    echo "case $link $name: the flash does not hold the image" >&2
    status=1
  fi
  got=$(od -An -tx1 -j $((0x3000)) -N 8 "$flash" | tr -d ' \n')
  if [ "$got" != "$record" ]; then
    echo "case $link $name: the record is $got, not $record" >&2
    status=1
  fi
  [ "$status" -eq 0 ] && echo "case $link $name: image and record in flash"
  [ "$status" -eq 0 ] || break
done
close_window "$bin" "$exe_pid" || status=1
exit "$status"
