# Sourced by the scripts that need the version. It is written once, in
# project() of the top CMakeLists.txt; project_version reads it from there.
lorvane_top_cmake="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/CMakeLists.txt"
project_version() {
  local version
  version="$(sed -n 's/^project(lorvane VERSION \([0-9.]*\).*/\1/p' "$lorvane_top_cmake")"
  [ -n "$version" ] || { echo "no version in project() of $lorvane_top_cmake" >&2; return 1; }
  echo "$version"
}
