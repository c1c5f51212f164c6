#!/usr/bin/env bash
# A re-plugged adapter under the window: lorvane.exe under Wine downloads
# over COM5 into a simulated unit; mid-download that unit is killed and
# COM5 is pointed at a new one, as when a technician pulls the USB adapter
# and plugs in another. Then 终止: the window must answer at once and the
# worker must let go of the port within a second; closing the window must
# end the program.
#   window_replug.sh LINUX_SIM WINDOWS_BIN_DIR OUT_DIR
set -euo pipefail
sim=$1 bin=$2 out=$3
mkdir -p "$out/screenshots"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/sample_image.sh"
source "$here/window_env.sh"
source "$here/sim_port.sh"
readonly kImageBytes=70000
readonly kWriteMs=20   # some 20 s of writing: time enough to pull the plug

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/dosdevices/com5"
  stop_display
}
trap cleanup EXIT
start_display
prepare_prefix "${LORVANE_WINEPREFIX:-$out/wine-prefix}" "$out"
readonly kCom="$WINEPREFIX/dosdevices/com5"
mkdir -p "$WINEPREFIX/dosdevices"

image="$out/replug.bin"
write_image "$image" "$kImageBytes"

# Starts a unit on a new pseudo-terminal (its log's first line names it);
# its pid goes into unit_pid.
start_unit() {
  local log="$out/unit-$1.log"
  "$sim" --pty --baud 115200 --write-ms "$kWriteMs" --flash-out "$out/flash-$1.bin" >"$log" 2>&1 &
  unit_pid=$!
  pids+=("$unit_pid")
  local pty
  pty="$(sim_pty "$log")"
  ln -sfn "$pty" "$kCom"
}

# COM5 must be there when the window lists the ports.
start_unit a
unit_a=$unit_pid
timeout 300 "$wine" "$bin/lorvane.exe" --choose-file "Z:${image//\//\\}" >"$out/replug-exe.log" 2>&1 &
exe_pid=$!
pids+=("$exe_pid")
timeout 120 "$wine" "$bin/lorvane_window_driver.exe" serial COM5 115200
sleep 1

# The new adapter takes COM5, then the old one's plug is pulled.
start_unit b
kill -KILL "$unit_a"
sleep 2

status=0
timeout 60 "$wine" "$bin/lorvane_window_driver.exe" abort || status=$?
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$out/screenshots/lorvane-wine-replug.png"
echo "screenshot: $out/screenshots/lorvane-wine-replug.png"
close_window "$bin" "$exe_pid" || status=1
exit "$status"
