#!/usr/bin/env bash
# What the install rules and the Debian package deliver, and that the manual page renders.
#   packaging_test.sh man MANPAGE VERSION
#   packaging_test.sh install CMAKE BUILD_DIR MANPAGE COMPLETION
#   packaging_test.sh package CPACK BUILD_DIR MANPAGE VERSION PACKAGE_VERSION MAINTAINER COMPLETION
#   packaging_test.sh lintian CPACK BUILD_DIR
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
  check_stripped "$prefix/bin/hdrmend"
  same_man_page "$prefix/share/man/man1/hdrmend.1" "$page"
  cmp -s "$prefix/share/bash-completion/completions/hdrmend" "$completion" ||
    fail "share/bash-completion/completions/hdrmend differs from $completion"
}

# Stripped as Debian strips a program: no symbol table, no debugging sections, and neither the
# compiler's .comment nor a .note section, which a plain strip would have left.
check_stripped() {
  local binary=$1
  local sections
  sections=$(readelf -SW "$binary" | sed -nE 's/^ *\[ *[0-9]+\] +([^ ]+) .*/\1/p')
  [ -n "$sections" ] || fail "readelf lists no sections in $binary"
  local left
  left=$(grep -xE '\.symtab|\.strtab|\.debug_.*|\.comment|\.note' <<<"$sections" || true)
  [ -z "$left" ] || fail "$binary is not stripped; it still has:
$left"
}

# The package cpack makes of the build, in the scratch folder; its path is in $deb.
build_package() {
  local cpack=$1 build=$2
  (cd "$build" && "$cpack" -G DEB -B "$scratch/out" --config CPackConfig.cmake) \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
  local debs=("$scratch"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
  deb=${debs[0]}
}

check_package() {
  local cpack=$1 build=$2 page=$3 version=$4 package_version=$5 maintainer=$6 completion=$7
  local deb
  build_package "$cpack" "$build"

  dpkg-deb -c "$deb" >"$scratch/contents"
  local paths
  paths=$(awk '{ print $6 }' "$scratch/contents")
  grep -qxF ./usr/bin/hdrmend <<<"$paths" || fail "no ./usr/bin/hdrmend in the package:
$paths"
  grep -qxF ./usr/share/man/man1/hdrmend.1.gz <<<"$paths" ||
    fail "no ./usr/share/man/man1/hdrmend.1.gz in the package:
$paths"
  ! grep -qxF ./usr/share/man/man1/hdrmend.1 <<<"$paths" ||
    fail "the package holds the uncompressed page too:
$paths"
  grep -qxF ./usr/share/bash-completion/completions/hdrmend <<<"$paths" ||
    fail "no ./usr/share/bash-completion/completions/hdrmend in the package:
$paths"

  [ "$(dpkg-deb -f "$deb" Package)" = hdrmend ] || fail "the package is not named hdrmend"
  # The program's version with a Debian revision, the one the build was configured with.
  [[ $package_version == "$version"-[0-9]* ]] ||
    fail "the package version $package_version is not $version with a Debian revision"
  [ "$(dpkg-deb -f "$deb" Version)" = "$package_version" ] ||
    fail "the package's version is not $package_version"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
    fail "the package's maintainer is not $maintainer"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package's section is not utils"
  # dpkg-shlibdeps finds at least the C library behind any binary it looks at.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$depends" ] || fail "the package's Depends is empty"
  grep -q 'libc6' <<<"$depends" || fail "Depends names no libc6: $depends"

  local root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  [ -x "$root/usr/bin/hdrmend" ] || fail "the unpacked usr/bin/hdrmend is not executable"
  check_stripped "$root/usr/bin/hdrmend"
  same_man_page "$root/usr/share/man/man1/hdrmend.1.gz" "$page"
  # Where bash-completion looks for it, readable by all and not executable: bash sources it.
  local unpacked_completion=$root/usr/share/bash-completion/completions/hdrmend
  cmp -s "$unpacked_completion" "$completion" ||
    fail "the unpacked usr/share/bash-completion/completions/hdrmend differs from $completion"
  [ "$(stat -c %a "$unpacked_completion")" = 644 ] ||
    fail "usr/share/bash-completion/completions/hdrmend has mode $(stat -c %a "$unpacked_completion")"
  # The changelog's top entry is this very package's, signed by its maintainer.
  local changelog=$root/usr/share/doc/hdrmend/changelog.Debian.gz field expected
  [ -f "$changelog" ] || fail "the package has no usr/share/doc/hdrmend/changelog.Debian.gz"
  for field in Source:hdrmend "Version:$package_version" Distribution:unstable Urgency:medium \
    "Maintainer:$maintainer"; do
    expected=${field#*:}
    field=${field%%:*}
    [ "$(dpkg-parsechangelog -l "$changelog" -S "$field")" = "$expected" ] ||
      fail "the changelog's $field is \"$(dpkg-parsechangelog -l "$changelog" -S "$field")\";" \
        "expected \"$expected\""
  done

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

# Debian's own check of the package: no error and no warning. Only what cannot apply to a
# package made by cpack outside Debian's archive is left out:
# - initial-upload-closes-no-bugs: a first upload to Debian's archive closes its "intent to
#   package" bug in Debian's bug tracker; a package published outside the archive has none.
# lintian rates the hardening and the leftover sections only as information, so those tags are
# looked for by name, and hardening-check reads the hardening from the binary itself (less the
# control-flow protection, which Debian's own build flags do not ask for on every architecture).
check_lintian() {
  local cpack=$1 build=$2
  local deb
  build_package "$cpack" "$build"
  local status=0
  lintian --display-info --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
    "$deb" >"$scratch/lintian" 2>"$scratch/lintian.err" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$scratch/lintian" "$scratch/lintian.err" >&2
    fail "lintian refused the package with status $status and the tags above"
  fi
  local tag
  for tag in no-changelog no-copyright-file uncompressed-manual-page hardening-no-bindnow \
    hardening-no-relro hardening-no-fortify-functions hardening-no-pie \
    binary-has-unneeded-section; do
    ! grep -qE "^[EWI]: hdrmend: $tag( |$)" "$scratch/lintian" || {
      cat "$scratch/lintian" >&2
      fail "lintian finds $tag in the package"
    }
  done

  dpkg-deb -x "$deb" "$scratch/root"
  hardening-check --nocfprotection "$scratch/root/usr/bin/hdrmend" >"$scratch/hardening" 2>&1 ||
    { cat "$scratch/hardening" >&2; fail "hardening-check refused usr/bin/hdrmend"; }
}

mode=$1
shift
case "$mode" in
  man) check_man_page "$@" ;;
  install) check_install "$@" ;;
  package) check_package "$@" ;;
  lintian) check_lintian "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
