#!/usr/bin/env bash
# What the install rules deliver, and that the manual page renders.
#   packaging_test.sh man MANPAGE VERSION
#   packaging_test.sh install CMAKE BUILD_DIR MANPAGE
# Everything is made in a temporary folder that is removed at the end, so the build and the
# source tree are left as they were (but for the install manifest CMake keeps in the build).
set -euo pipefail

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# groff's own warnings are the check: -ww turns all of them on, and -z drops the page itself,
# so anything at all on the standard error is a fault of the page.
check_man_page() {
  local page=$1 version=$2
  local status=0
  groff -man -Tutf8 -ww -z "$page" 2>"$scratch/warnings" || status=$?
  if [ "$status" -ne 0 ] || [ -s "$scratch/warnings" ]; then
    cat "$scratch/warnings" >&2
    fail "groff rendered $page with status $status and the warnings above"
  fi
  grep -q "^\.TH HDRMEND 1 .*\"hdrmend $version\"" "$page" ||
    fail "the .TH line of $page does not name hdrmend $version"
  # A version written anywhere else in the page must be the same one.
  local stale
  stale=$(grep -oE 'hdrmend [0-9]+\.[0-9]+\.[0-9]+' "$page" | grep -vxF "hdrmend $version" || true)
  [ -z "$stale" ] || fail "$page names another version: $stale"
}

# The same page the source holds, whether it is kept plain or gzipped.
same_man_page() {
  local found=$1 page=$2
  case "$found" in
    *.gz) zcat "$found" | cmp -s - "$page" ;;
    *) cmp -s "$found" "$page" ;;
  esac || fail "$found differs from $page"
}

check_install() {
  local cmake=$1 build=$2 page=$3
  local prefix=$scratch/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
  # Exactly the two files, under the prefix given: nothing else is installed, and nothing
  # goes to an absolute path outside it.
  local listed expected
  listed=$(cd "$prefix" && find . -type f | sort)
  expected=$(printf './bin/hdrmend\n./share/man/man1/hdrmend.1')
  [ "$listed" = "$expected" ] || fail "installed files are:
$listed
expected:
$expected"
  [ -x "$prefix/bin/hdrmend" ] || fail "bin/hdrmend is not executable"
  same_man_page "$prefix/share/man/man1/hdrmend.1" "$page"
}

mode=$1
shift
case "$mode" in
  man) check_man_page "$@" ;;
  install) check_install "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
