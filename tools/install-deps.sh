#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that are missing, where missing.
#   install-deps.sh           what building and running need
#   install-deps.sh package   that, and what building the Debian package needs
#   install-deps.sh test      all that, and what the tests need too
set -eu
build=(cmake ninja-build g++ make pkgconf libncurses-dev ncurses-base libcups2-dev nettle-dev)
# The rest of debian/control's Build-Depends: the package build runs the unit tests.
package=(build-essential debhelper dpkg-dev libgtest-dev libgmock-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev tmux python3 clang-tidy clang clang-format
      shellcheck util-linux procps cups-daemon cups-client cups-filters poppler-utils lintian mandoc
      file acl attr e2fsprogs rsync csvkit jq python3-pandas)
# The package's checks; their recommendations (keyrings, mail and upload
# tools) are not needed for them.
package_test=(autopkgtest devscripts)

# install [--no-install-recommends] PACKAGE...
install() {
  local options=() missing=() package
  if [ "$1" = --no-install-recommends ]; then
    options+=("$1")
    shift
  fi
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}"
}

install "${build[@]}"
case ${1:-} in
  package) install "${package[@]}" ;;
  test)
    install "${package[@]}" "${test[@]}"
    install --no-install-recommends "${package_test[@]}"
    # The sanitizer and fuzzer runtimes of the clang that is installed.
    clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
    install "libclang-rt-${clang_major}-dev"
    ;;
esac
