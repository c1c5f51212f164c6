#!/usr/bin/env bash
# The window under Wine, closed by accident mid-download: Esc asks, No (the
# default) keeps the download going; the close box asks again, Yes stops the
# download, closes the link and the window. The unit then holds no record,
# so its bootloader starts no half-written image.
#   window_quit.sh LINUX_SIM WINDOWS_BIN_DIR OUT_DIR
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

# 64000 bytes at 20 ms a piece: about 20 s of writing, time for both
# questions; it opens like firmware.
write_image "$out/quit.bin" 64000
rm -f "$out/quit-flash.bin"

"$sim" --tcp 127.0.0.1:0 --write-ms 20 --flash-out "$out/quit-flash.bin" >"$out/quit-sim.log" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
port=$(sim_port "$out/quit-sim.log")

timeout 300 "$wine" "$bin/lorvane.exe" --choose-file "Z:${out//\//\\}\\quit.bin" >"$out/quit-exe.log" 2>&1 &
exe_pid=$!
pids+=("$exe_pid")

status=0
# The driver holds the first question open a moment for this picture.
drive_photographed "$bin" "$out/quit-driver.log" "No is the default" \
  "$out/screenshots/lorvane-wine-quit-question.png" quit "$port" || status=$?
for _ in $(seq 200); do
  kill -0 "$exe_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$exe_pid" 2>/dev/null; then
  echo "lorvane.exe did not end after Yes" >&2
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"

kill -TERM "$sim_pid"
for _ in $(seq 100); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
cat "$out/quit-sim.log"
# No record at 0x08003000: the bootloader stays, waiting for a new download.
record=$(od -An -tx1 -j $((0x3000)) -N 8 "$out/quit-flash.bin" | tr -d ' \n')
[ "$record" = "ffffffffffffffff" ] || { echo "the unit holds a record: $record" >&2; exit 1; }
# The download stopped short: the image's last bytes never arrived.
last=$(od -An -tx1 -j $((0x4000 + 64000 - 8)) -N 8 "$out/quit-flash.bin" | tr -d ' \n')
[ "$last" = "ffffffffffffffff" ] || { echo "the whole image was written: $last" >&2; exit 1; }
echo "quit: no record, image cut short"
