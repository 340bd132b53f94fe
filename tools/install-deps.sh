#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
set -eu
packages=(cmake ninja-build g++ make libncurses-dev ncurses-base libcups2-dev cups-daemon cups-client libgtest-dev libgmock-dev libbenchmark-dev tmux python3 clang-tidy clang libclang-rt-14-dev util-linux procps)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
