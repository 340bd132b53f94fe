#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package that build-package.sh built in DIR, as Debian
# checks one. Always: lintian --pedantic on the .changes (an error or a
# warning fails), mandoc's lint on every manual page the package carries,
# hardening-check on the program, and a second build of the same tree from
# another path, under another umask, with another set of build options, which
# must give the same bytes (its source package linted too). With CI set or KORBILAN_INSTALL_CHECK=1, and as
# root: the package's own tests (autopkgtest, which installs it on this
# machine), then its removal.
# usage: check-package.sh DIR [DPKG-BUILDPACKAGE-OPTION...]
set -euo pipefail
dir=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

changes=$(echo "$dir"/korbilan_*.changes)
deb=$(echo "$dir"/korbilan_*.deb)
dbgsym=$(echo "$dir"/korbilan-dbgsym_*.deb)
for file in "$changes" "$deb" "$dbgsym"; do
  [ -f "$file" ] || { echo "FAIL: no $file; run make package first" >&2; exit 1; }
done

if ! lintian --pedantic --fail-on error,warning --allow-root --tag-display-limit 0 "$changes"; then
  fail "lintian reports errors or warnings on $(basename "$changes")"
fi

dpkg-deb -x "$deb" "$tmp/root"
pages=0
for page in "$tmp"/root/usr/share/man/man*/*.gz; do
  pages=$((pages + 1))
  if ! lint=$(mandoc -Tlint -W warning "$page" 2>&1) || [ -n "$lint" ]; then
    fail "mandoc -Tlint on $(basename "$page"):"
    echo "$lint" >&2
  fi
done
[ "$pages" = 2 ] || fail "$(basename "$deb") holds $pages of the 2 manual pages"

# Debian 12's C library start files carry no control-flow protection note,
# so no program linked there has one, whatever it is compiled with.
cfi=()
start_file=$(g++ -print-file-name=Scrt1.o)
if ! readelf -n "$start_file" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
  cfi=(--nocfprotection)
fi
hardening-check "${cfi[@]}" "$tmp/root/usr/bin/korbilan" || fail "hardening-check on usr/bin/korbilan"

# The same source, elsewhere, later, under another umask and without the
# build-time tests, with its source package: the same binary packages, byte
# for byte, and the source package lints clean too.
again="$tmp/another/place/deb"
if (umask 0002 && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
  bash "$here/tools/build-package.sh" "$again" --build=full "$@" >"$tmp/again.log" 2>&1); then
  for package in "$deb" "$dbgsym"; do
    cmp "$package" "$again/$(basename "$package")" ||
      fail "$(basename "$package") differs when built again (diffoscope tells how)"
  done
  if ! lintian --pedantic --fail-on error,warning --allow-root --tag-display-limit 0 "$again"/*.dsc; then
    fail "lintian reports errors or warnings on the source package"
  fi
else
  tail -n 30 "$tmp/again.log" >&2
  fail "the second build of the package"
fi

installed=no
if [ -z "${CI:-}" ] && [ "${KORBILAN_INSTALL_CHECK:-}" != 1 ]; then
  echo "skipped: the package's tests on this machine (set KORBILAN_INSTALL_CHECK=1 to install, test and remove it)"
elif [ "$(id -u)" != 0 ]; then
  echo "skipped: the package's tests on this machine (they install it, which needs root)"
elif dpkg-query -W korbilan >/dev/null 2>&1; then
  echo "skipped: the package's tests on this machine (korbilan is installed here already)"
else
  # The tests as Debian runs them: from the source package, on the package
  # installed here.
  source_package=$(echo "$again"/korbilan_*.dsc)
  [ -f "$source_package" ] || source_package=$here
  if ! autopkgtest ${CMAKE_BUILD_PARALLEL_LEVEL:+"--env=CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"} \
    "$deb" "$source_package" -- null; then
    fail "autopkgtest on the installed package"
  fi
  version=$(/usr/bin/korbilan --version </dev/null || true)
  [ "$version" = "korbilan $(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)" ] ||
    fail "the installed program says '$version'"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korbilan >/dev/null
  if dpkg-query -W -f='${Status}\n' korbilan 2>/dev/null | grep -qv 'not-installed$' ||
    [ -e /usr/bin/korbilan ] || [ -e /usr/share/doc/korbilan ]; then
    fail "korbilan is still on this machine after its removal"
  fi
  installed=yes
fi
if [ $status -eq 0 ]; then
  if [ $installed = yes ]; then
    echo "package: $(basename "$deb") lints clean, is hardened, builds again the same, passes its tests installed, and removes"
  else
    echo "package: $(basename "$deb") lints clean, is hardened and builds again the same; its installed tests were skipped"
  fi
fi
exit $status
