#!/usr/bin/env bash
# The window at 96 and at 144 DPI (150 %), under Wine on a private X server,
# each on a prefix whose display is set to that DPI: lorvane.exe must run
# per-monitor (V2) DPI aware at the display's DPI, its controls where the
# template puts them and inside the window, and is photographed
# (OUT_DIR/screenshots/lorvane-dpi-96.png, lorvane-dpi-144.png).
#   window_dpi.sh WINDOWS_BIN_DIR OUT_DIR
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out/screenshots"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_env.sh"

exe_pid=""
cleanup() {
  if [ -n "$exe_pid" ]; then kill "$exe_pid" 2>/dev/null || true; fi
  stop_display
}
trap cleanup EXIT
status=0
# A screen such as a laptop at 150 % has, so that the window fits on it.
start_display 1920x1080x24
for dpi in 96 144; do
  prepare_prefix "$out/wine-prefix-$dpi" "$out"
  # Wine takes the display's DPI from LogPixels (as Windows' scale setting).
  timeout 120 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  timeout 60 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  timeout 300 "$wine" "$bin/lorvane.exe" >"$out/window-exe-$dpi.log" 2>&1 &
  exe_pid=$!
  timeout 300 "$wine" "$bin/lorvane_window_driver.exe" check >"$out/driver-$dpi.log" 2>&1 || { status=1; cat "$out/driver-$dpi.log"; }
  timeout 300 "$wine" "$bin/lorvane_window_driver.exe" dpi "$dpi" >>"$out/driver-$dpi.log" 2>&1 || status=1
  cat "$out/driver-$dpi.log"
  sleep 1  # the last repaint
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "$out/screenshots/lorvane-dpi-$dpi.png"
  echo "screenshot: $out/screenshots/lorvane-dpi-$dpi.png"
  close_window "$bin" "$exe_pid" || status=1
  exe_pid=""
  timeout 60 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
done
# The same template, half as large again at 144 DPI.
w96=$(sed -n 's/^dpi: .*client \([0-9]*\) x .*/\1/p' "$out/driver-96.log")
w144=$(sed -n 's/^dpi: .*client \([0-9]*\) x .*/\1/p' "$out/driver-144.log")
if [ -n "$w96" ] && [ -n "$w144" ] && [ $((w144 * 100 / w96)) -ge 140 ] && [ $((w144 * 100 / w96)) -le 160 ]; then
  echo "the window is ${w96} px wide at 96 DPI and ${w144} px at 144 DPI"
else
  echo "FAILED: the window is '${w96}' px wide at 96 DPI and '${w144}' px at 144 DPI, not half as large again"
  status=1
fi
exit "$status"
