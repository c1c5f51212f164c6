#!/usr/bin/env bash
# Runs a Windows test program that opens windows under Wine, on a private
# X server and the window tests' own prefix (WORK/wine-prefix). Bounded.
#   run_windowed.sh PROGRAM.exe WORK [ARGS...]
set -euo pipefail
program=$1
work=$2
shift 2
[ -f "$program" ] || { echo "run_windowed: $program is not built" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_env.sh"
trap stop_display EXIT
start_display
prepare_prefix "$work/wine-prefix" "$work"
timeout 300 "$wine" "$program" "$@" </dev/null
