# Sourced by the installer's Wine tests: makes the installer from the
# programs of a cross build (stripped, as in a release) on a Wine prefix and
# home of the test's own under WORKDIR, since an install writes the
# registry, the Start menu and the profile, which no other test may see.
#   installer_env PROGRAM_FOLDER WORKDIR   (sets setup, wine, settle, reg_value)
programs="$1" work="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly kVersion=1.0.0.1
readonly kLimitS=120
readonly kPathKey='HKCU\Environment'
readonly kAppsKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorvane'
rm -rf "$work" && mkdir -p "$work/stage" "$work/home"
status=0
fail() { echo "$(basename "$0"): $*" >&2; status=1; }

# Stripped as a release build is, or the debug build's programs would take
# minutes to compress.
for program in lorvane.exe lorvane-iap.exe lorvane-sim.exe lorvane-setup-helper.exe; do
  [ -f "$programs/$program" ] || { echo "$(basename "$0"): $programs/$program is not built" >&2; exit 2; }
  x86_64-w64-mingw32-strip -o "$work/stage/$program" "$programs/$program"
done
mv "$work/stage/lorvane-setup-helper.exe" "$work/lorvane-setup-helper.exe"
sed "s/@VERSION@/$kVersion/g" "$here/../../package/windows/README.txt" >"$work/stage/README.txt"
bash "$here/../../package/windows/stage-docs" "$work/stage"
setup="$work/lorvane-$kVersion-win64-setup.exe"
bash "$here/../../package/windows/make-installer" "$work/stage" "$work/lorvane-setup-helper.exe" "$kVersion" "$setup"

export WINEPREFIX="$work/wine" HOME="$work/home" LORVANE_WINE_LIMIT_S="$kLimitS"
wineserver=""
for candidate in /usr/lib/wine/wineserver64 "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver="$candidate"; break; fi
done
[ -n "$wineserver" ] || { echo "$(basename "$0"): wineserver not found (scripts/setup installs wine64)" >&2; exit 2; }
trap '"$wineserver" -k 2>/dev/null || true' EXIT
wine() { "$here/wine-run" "$@" | tr -d '\r'; }
# The uninstaller runs a copy of itself from %TEMP% and returns at once;
# every program of the prefix has ended when wineserver -w returns.
settle() { timeout "$kLimitS" "$wineserver" -w || fail "the prefix's programs did not end within $kLimitS s"; }
reg_value() {  # reg_value KEY NAME: the value's data, empty if there is none
  wine reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}
reg_type() {  # reg_type KEY NAME: REG_SZ, REG_EXPAND_SZ, …; empty if there is none
  wine reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2 *\(REG_[A-Z_]*\).*/\1/p" || true
}
# The default install folder, in Unix and Windows spelling.
install_dir() { echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Lorvane; }
windows_path() { local p="C:${1#"$WINEPREFIX/drive_c"}"; echo "${p//\//\\}"; }
