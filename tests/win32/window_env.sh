# Sourced by the window tests under Wine: a private X server and a Wine
# prefix set up for windows. Sets DISPLAY, WINEPREFIX, wine; the caller's
# EXIT trap must call stop_display.
#   start_display [WxHxD]       Xvfb on a free display number (1024x768x24)
#   prepare_prefix PREFIX WORK  makes the prefix once; 宋体 shows in WenQuanYi
#                               and Wine draws the frames (no window manager)
#   close_window BIN PID        closes the window through the driver; false
#                               when its program PID is still running 20 s on
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""

start_display() {
  local display=""
  # Xvfb picks a free number and tells it on fd 3.
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 "${1:-1024x768x24}" -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  read -r -t 30 display <&3 || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$display
}

stop_display() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}

prepare_prefix() {
  export WINEPREFIX=$1
  local work=$2
  # Wine keeps some state under $HOME, which a CI job may not set.
  export HOME="${HOME:-$work}"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
  fi
  python3 - "$work/wine-window.reg" <<'PY'
import sys
text = ('Windows Registry Editor Version 5.00\r\n\r\n'
        '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        '"宋体"="WenQuanYi Micro Hei"\r\n"SimSun"="WenQuanYi Micro Hei"\r\n"NSimSun"="WenQuanYi Micro Hei"\r\n\r\n'
        '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n')
open(sys.argv[1], 'wb').write(b'\xff\xfe' + text.encode('utf-16-le'))
PY
  timeout 120 "$wine" regedit /S "Z:${work//\//\\}\\wine-window.reg" </dev/null
}

close_window() {
  local bin=$1 pid=$2
  timeout 60 "$wine" "$bin/lorvane_window_driver.exe" close || true
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "lorvane.exe did not end after its window was closed" >&2
  return 1
}
