#!/usr/bin/env bash
# Checks what a user installs. Always: every manual page with mandoc's lint
# and the Debian package with lintian. When CI is set or
# KORBILAN_INSTALL_CHECK=1, and as root: the package installed into this
# machine, run and removed again.
# usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")/.." && pwd)
status=0

for source in "$here"/man/*.[1-8]; do
  page="$build/$(basename "$source")"
  if ! lint=$(mandoc -Tlint -W warning "$page" 2>&1) || [ -n "$lint" ]; then
    echo "FAIL: mandoc -Tlint on $(basename "$page"):" >&2
    echo "$lint" >&2
    status=1
  fi
done

deb=$(ls "$build"/korbilan_*.deb)
# Errors fail; warnings are shown. The package is built as a native one.
report=$(lintian --allow-root --tag-display-limit 0 --suppress-tags no-manual-page "$deb" 2>&1 || true)
[ -n "$report" ] && echo "$report"
if grep -q '^E:' <<<"$report"; then
  echo "FAIL: lintian reports errors on $(basename "$deb")" >&2
  status=1
fi

# Both manual pages are in the package.
pages=$(dpkg-deb -c "$deb" | grep -c -E 'man1/korbilan\.1\.gz$|man5/VORPEL\.FON\.5\.gz$' || true)
if [ "$pages" != 2 ]; then
  echo "FAIL: $(basename "$deb") holds $pages of the 2 manual pages" >&2
  status=1
fi

installed=no
if [ -z "${CI:-}" ] && [ "${KORBILAN_INSTALL_CHECK:-}" != 1 ]; then
  echo "skipped: installing the package (set KORBILAN_INSTALL_CHECK=1 to install, run and remove it)"
elif [ "$(id -u)" != 0 ]; then
  echo "skipped: installing the package (needs root)"
elif dpkg-query -W korbilan >/dev/null 2>&1; then
  echo "skipped: installing the package (korbilan is installed here already)"
else
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
  version=$(/usr/bin/korbilan --version </dev/null)
  man_page=$(dpkg -L korbilan | grep -c -E 'man1/korbilan\.1\.gz$|man5/VORPEL\.FON\.5\.gz$')
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq korbilan >/dev/null
  if [ "$version" != "korbilan 3.0" ] || [ "$man_page" != 2 ] || [ -e /usr/bin/korbilan ]; then
    echo "FAIL: the installed package (version '$version', manual pages $man_page)" >&2
    status=1
  fi
  installed=yes
fi
if [ $status -eq 0 ]; then
  if [ $installed = yes ]; then
    echo "package: $(basename "$deb") lints clean, installs, runs and removes"
  else
    echo "package: $(basename "$deb") lints clean; installing it was skipped"
  fi
fi
exit $status
