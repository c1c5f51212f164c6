#!/bin/sh
# Runs a part of a QtTest program, so that ctest can run its long parts side
# by side instead of one after another:
#   qt_slice.sh EXE except FUNC...   every test function but these
#   qt_slice.sh EXE rows FUNC WORD   the rows of FUNC whose tag's first word is WORD
# A slice that finds nothing to run fails: it must not pass by running nothing.
set -eu
exe=$1 mode=$2
shift 2
list=$(mktemp)
trap 'rm -f "$list"' EXIT
case $mode in
  except)
    "$exe" -functions | sed -n 's/^\([A-Za-z0-9_]*\)()$/\1/p' >"$list"
    for name in "$@"; do
      grep -qx "$name" "$list" || { echo "qt_slice: $exe has no function $name" >&2; exit 1; }
      grep -vx "$name" "$list" >"$list.left" || true
      mv "$list.left" "$list"
    done
    ;;
  rows)
    func=$1 word=$2
    # -datatags prints "Class function tag words...".
    "$exe" -datatags | awk -v f="$func" -v w="$word" '$2 == f && $3 == w { sub(/^[^ ]+ [^ ]+ /, ""); print f ":" $0 }' >"$list"
    ;;
  *) echo "qt_slice: unknown mode $mode" >&2; exit 2 ;;
esac
[ -s "$list" ] || { echo "qt_slice: nothing to run ($mode $*)" >&2; exit 1; }
# One argument a line: tags hold spaces.
set --
while IFS= read -r item; do set -- "$@" "$item"; done <"$list"
exec "$exe" "$@"
