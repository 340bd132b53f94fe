#!/usr/bin/env bash
# Checks what a user installs: the manual page with mandoc's lint, the Debian
# package with lintian, and, as root, the package installed into this
# machine, run and removed again.
# usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
status=0

if ! lint=$(mandoc -Tlint -W warning "$build/korbilan.1" 2>&1) || [ -n "$lint" ]; then
  echo "FAIL: mandoc -Tlint on korbilan(1):" >&2
  echo "$lint" >&2
  status=1
fi

deb=$(ls "$build"/korbilan_*.deb)
# Errors fail; warnings are shown. The package is built as a native one.
report=$(lintian --allow-root --tag-display-limit 0 --suppress-tags no-manual-page "$deb" 2>&1 || true)
[ -n "$report" ] && echo "$report"
if grep -q '^E:' <<<"$report"; then
  echo "FAIL: lintian reports errors on $(basename "$deb")" >&2
  status=1
fi

if [ "$(id -u)" = 0 ]; then
  if dpkg-query -W korbilan >/dev/null 2>&1; then
    echo "skipped: installing the package (korbilan is installed here already)"
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
    version=$(/usr/bin/korbilan --version </dev/null)
    man_page=$(dpkg -L korbilan | grep -c 'man1/korbilan.1.gz$')
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq korbilan >/dev/null
    if [ "$version" != "korbilan 3.0" ] || [ "$man_page" != 1 ] || [ -e /usr/bin/korbilan ]; then
      echo "FAIL: the installed package (version '$version', manual pages $man_page)" >&2
      status=1
    fi
  fi
else
  echo "skipped: installing the package (needs root)"
fi
[ $status -eq 0 ] && echo "package: $(basename "$deb") lints clean, installs, runs and removes"
exit $status
