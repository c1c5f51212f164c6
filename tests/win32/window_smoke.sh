#!/usr/bin/env bash
# The window under Wine on a private X server: lorvane.exe opens, connects
# over TCP to the Linux simulated unit on 127.0.0.1, downloads an image and
# is photographed; the unit's flash must then hold the image.
#   window_smoke.sh LINUX_SIM WINDOWS_BIN_DIR OUT_DIR
# WINDOWS_BIN_DIR holds lorvane.exe and lorvane_window_driver.exe. The Wine
# prefix is $LORVANE_WINEPREFIX (default OUT_DIR/wine-prefix); the
# screenshot is OUT_DIR/screenshots/lorvane-wine.png.
set -euo pipefail
sim=$1
bin=$2
out=$3
mkdir -p "$out/screenshots"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_env.sh"
source "$here/sim_port.sh"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "${WINEPREFIX:-/nonexistent}/dosdevices/com7"
  stop_display
}
trap cleanup EXIT
start_display
prepare_prefix "${LORVANE_WINEPREFIX:-$out/wine-prefix}" "$out"

# A 40 KiB image whose bytes differ page to page, named in Chinese as in an
# operator's folder: the name must reach the file calls whole.
image_name="窗口固件.bin"
# After a vector table (stack 0x20005000, reset 0x08004009): the window asks
# before it takes an image that does not look like firmware.
python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex("0050002009400008") + bytes((i * 7 + i // 1024) & 0xFF for i in range(8, 40960)))' \
  >"$out/$image_name"
rm -f "$out/window-flash.bin"

"$sim" --tcp 127.0.0.1:0 --flash-out "$out/window-flash.bin" >"$out/window-sim.log" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
port=$(sim_port "$out/window-sim.log")

timeout 300 "$wine" "$bin/lorvane.exe" --choose-file "Z:${out//\//\\}\\$image_name" >"$out/window-exe.log" 2>&1 &
exe_pid=$!
pids+=("$exe_pid")

status=0
timeout 300 "$wine" "$bin/lorvane_window_driver.exe" check || status=$?
# The start: the IP box empty, with its grey hint.
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$out/screenshots/lorvane-wine-start.png"
# A host that never answers: a listener whose queue is full drops every
# further SYN, so the connect waits. The window must go on painting and
# counting; the picture at 5 s shows the count.
if [ "$status" -eq 0 ]; then
  python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
fillers = []
for _ in range(2):
    f = socket.socket()
    f.setblocking(False)
    f.connect_ex(s.getsockname())
    fillers.append(f)
time.sleep(0.2)
print(s.getsockname()[1], flush=True)
time.sleep(120)' >"$out/silent-host.port" &
  pids+=("$!")
  for _ in $(seq 100); do
    [ -s "$out/silent-host.port" ] && break
    sleep 0.1
  done
  silent=$(head -1 "$out/silent-host.port")
  [ -n "$silent" ] || { echo "the silent host did not start" >&2; exit 1; }
  # The driver holds the count a moment for this picture.
  drive_photographed "$bin" "$out/connecting-driver.log" "^connecting: " \
    "$out/screenshots/lorvane-wine-connecting-5s.png" connecting "$silent" || status=$?
fi
[ "$status" -ne 0 ] || timeout 300 "$wine" "$bin/lorvane_window_driver.exe" download "$port" \
  >"$out/window-driver.log" || status=$?
cat "$out/window-driver.log"
sleep 1  # the last repaint
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$out/screenshots/lorvane-wine.png"
echo "screenshot: $out/screenshots/lorvane-wine.png"
# The image's identity when chosen: the erase's pages and the digest's
# first 16 digits.
digest=$(sha256sum "$out/$image_name" | cut -c1-16)
# (the Windows program ends its lines in CR LF)
if [ "$status" -eq 0 ] && ! tr -d "\r" <"$out/window-driver.log" | grep -qx "identity: 41 页  SHA-256 $digest"; then
  echo "the window does not show the image's pages and digest ($digest)" >&2
  status=1
fi

# Failures say why: a refused connect, then a unit that refuses every erase.
if [ "$status" -eq 0 ]; then
  closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  "$sim" --tcp 127.0.0.1:0 --fail-erase 100% >"$out/window-sim-failing.log" 2>&1 &
  pids+=("$!")
  failing=$(sim_port "$out/window-sim-failing.log")
  timeout 300 "$wine" "$bin/lorvane_window_driver.exe" failures "$closed" "$failing" || status=$?
  sleep 1  # the last repaint
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "$out/screenshots/lorvane-wine-erase-refused.png"
  echo "screenshot: $out/screenshots/lorvane-wine-erase-refused.png"
fi
# A port plugged in while the window is open: COM7 appears when the list
# drops down.
if [ "$status" -eq 0 ]; then
  "$sim" --pty >"$out/window-sim-com7.log" 2>&1 &
  pids+=("$!")
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$(sim_pty "$out/window-sim-com7.log")" "$WINEPREFIX/dosdevices/com7"
  drive_photographed "$bin" "$out/ports-driver.log" "^ports: COM7 chosen" \
    "$out/screenshots/lorvane-wine-ports.png" ports COM7 || status=$?
fi
close_window "$bin" "$exe_pid" || status=1
[ "$status" -eq 0 ] || exit "$status"

kill -TERM "$sim_pid"
for _ in $(seq 100); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
cat "$out/window-sim.log"
# The image lands behind the bootloader, at 0x08004000.
cmp -n 40960 -i 0:16384 "$out/$image_name" "$out/window-flash.bin"
echo "flash holds the image"
