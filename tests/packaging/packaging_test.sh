#!/usr/bin/env bash
# What the install rules and the Debian package deliver, and that the manual page renders.
#   packaging_test.sh man MANPAGE VERSION
#   packaging_test.sh install CMAKE BUILD_DIR MANPAGE COMPLETION
#   packaging_test.sh package CPACK BUILD_DIR MANPAGE VERSION COMPLETION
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

# The same page the source holds, whether the package keeps it plain or gzipped.
same_man_page() {
  local found=$1 page=$2
  case "$found" in
    *.gz) zcat "$found" | cmp -s - "$page" ;;
    *) cmp -s "$found" "$page" ;;
  esac || fail "$found differs from $page"
}

check_install() {
  local cmake=$1 build=$2 page=$3 completion=$4
  local prefix=$scratch/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
  # Exactly these files, under the prefix given: nothing else is installed, and nothing
  # goes to an absolute path outside it.
  local listed expected
  listed=$(cd "$prefix" && find . -type f | sort)
  expected=$(printf '%s\n' ./bin/hdrmend ./share/bash-completion/completions/hdrmend \
    ./share/man/man1/hdrmend.1)
  [ "$listed" = "$expected" ] || fail "installed files are:
$listed
expected:
$expected"
  [ -x "$prefix/bin/hdrmend" ] || fail "bin/hdrmend is not executable"
  same_man_page "$prefix/share/man/man1/hdrmend.1" "$page"
  cmp -s "$prefix/share/bash-completion/completions/hdrmend" "$completion" ||
    fail "share/bash-completion/completions/hdrmend differs from $completion"
}

check_package() {
  local cpack=$1 build=$2 page=$3 version=$4 completion=$5
  (cd "$build" && "$cpack" -G DEB -B "$scratch/out" --config CPackConfig.cmake) \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
  local debs=("$scratch"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
  local deb=${debs[0]}

  dpkg-deb -c "$deb" >"$scratch/contents"
  local paths
  paths=$(awk '{ print $6 }' "$scratch/contents")
  grep -qxF ./usr/bin/hdrmend <<<"$paths" || fail "no ./usr/bin/hdrmend in the package:
$paths"
  grep -qxE '\./usr/share/man/man1/hdrmend\.1(\.gz)?' <<<"$paths" ||
    fail "no ./usr/share/man/man1/hdrmend.1 in the package:
$paths"
  grep -qxF ./usr/share/bash-completion/completions/hdrmend <<<"$paths" ||
    fail "no ./usr/share/bash-completion/completions/hdrmend in the package:
$paths"

  [ "$(dpkg-deb -f "$deb" Package)" = hdrmend ] || fail "the package is not named hdrmend"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package's section is not utils"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
  # dpkg-shlibdeps finds at least the C library behind any binary it looks at.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$depends" ] || fail "the package's Depends is empty"
  grep -q 'libc6' <<<"$depends" || fail "Depends names no libc6: $depends"

  local root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  [ -x "$root/usr/bin/hdrmend" ] || fail "the unpacked usr/bin/hdrmend is not executable"
  local unpacked_page
  unpacked_page=$(ls "$root"/usr/share/man/man1/hdrmend.1*)
  same_man_page "$unpacked_page" "$page"
  # Where bash-completion looks for it, readable by all and not executable: bash sources it.
  local unpacked_completion=$root/usr/share/bash-completion/completions/hdrmend
  cmp -s "$unpacked_completion" "$completion" ||
    fail "the unpacked usr/share/bash-completion/completions/hdrmend differs from $completion"
  [ "$(stat -c %a "$unpacked_completion")" = 644 ] ||
    fail "usr/share/bash-completion/completions/hdrmend has mode $(stat -c %a "$unpacked_completion")"

  # Without a controlling terminal, so that a binary that ignored the option and started the
  # dialogue could not take over the terminal this test runs from: it would end at once.
  local status=0
  setsid -w "$root/usr/bin/hdrmend" --version </dev/null >"$scratch/stdout" 2>"$scratch/stderr" ||
    status=$?
  if [ "$status" -ne 0 ] || ! printf 'hdrmend %s\n' "$version" | cmp -s - "$scratch/stdout"; then
    printf 'standard output:\n' >&2
    cat "$scratch/stdout" >&2
    printf 'standard error:\n' >&2
    cat "$scratch/stderr" >&2
    fail "the unpacked usr/bin/hdrmend --version: status $status and the output above;" \
      "expected status 0 and the one line \"hdrmend $version\""
  fi
}

mode=$1
shift
case "$mode" in
  man) check_man_page "$@" ;;
  install) check_install "$@" ;;
  package) check_package "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
