#!/usr/bin/env bash
# The window under Wine asks before it takes an image that is no firmware
# (linked for 0x08000000: reset vector 0x080001C1), with "No" as the default:
# "No" leaves nothing to download, "Yes" downloads it into the Linux
# simulated unit on 127.0.0.1. Each question is photographed.
#   window_not_firmware.sh LINUX_SIM WINDOWS_BIN_DIR OUT_DIR
set -euo pipefail
sim=$1
bin=$2
out=$3
mkdir -p "$out/screenshots"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_env.sh"
source "$here/sim_port.sh"
source "$here/../../scripts/lib/sample_image.sh"

open_window_test "$out"

image="$out/low.bin"
write_image "$image" 3000
printf '\xC1\x01\x00\x08' | dd of="$image" bs=1 seek=4 conv=notrunc status=none
rm -f "$out/flash.bin"
"$sim" --tcp 127.0.0.1:0 --flash-out "$out/flash.bin" >"$out/sim.log" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
port=$(sim_port "$out/sim.log")

timeout 300 "$wine" "$bin/lorvane.exe" --choose-file "Z:${image//\//\\}" >"$out/exe.log" 2>&1 &
exe_pid=$!
pids+=("$exe_pid")
driver() { timeout 300 "$wine" "$bin/lorvane_window_driver.exe" "$@"; }

status=0
driver ask "$port" || status=$?
[ "$status" -ne 0 ] || { screenshot "$out" lorvane-wine-not-firmware.png; driver answer no || status=$?; }
[ "$status" -ne 0 ] || driver ask "$port" || status=$?
[ "$status" -ne 0 ] || driver answer yes || status=$?
screenshot "$out" lorvane-wine-not-firmware-downloaded.png
close_window "$bin" "$exe_pid" || status=1
[ "$status" -eq 0 ] || exit "$status"

kill -TERM "$sim_pid"
for _ in $(seq 100); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
cmp -n 3000 -i 0:16384 "$image" "$out/flash.bin"
echo "flash holds the image taken after \"Yes\""
