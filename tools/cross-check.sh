#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Big-endian stays right: builds KORBILAN for s390x with Debian's cross
# compiler, runs its unit tests under qemu-user and then the program itself on
# generated samples, comparing every file, listing and check byte for byte
# with the native build's.
#   tools/cross-check.sh [NATIVE_BUILD]      (make cross-check; NATIVE_BUILD: build)
# CROSS_ARCH=ARCH checks another Debian architecture instead. The target's
# libraries are Debian's packages for it, unpacked into the build directory
# rather than installed, so that they need not be of the very versions this
# machine runs. As root it installs what is missing (the cross compiler,
# qemu-user, the target architecture in dpkg's list); otherwise it names it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
arch=${CROSS_ARCH:-s390x}
out=$root/build-cross-$arch
triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
multiarch=$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)
cpu=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_CPU 2>/dev/null)
say() { echo "cross-check ($arch): $*"; }

for program in korbilan make_sample; do
  [ -x "$native/$program" ] || { say "no native $program in $native (make build first)"; exit 1; }
done

# What this machine needs: the cross compiler, the emulator and the
# architecture's package lists.
missing=()
for package in "g++-$triplet" qemu-user; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
dpkg --print-foreign-architectures | grep -qx "$arch" || missing+=("the architecture $arch")
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    say "missing: ${missing[*]}; as root this script installs them"
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "g++-$triplet" qemu-user
fi

# The target's libraries, unpacked: the unit tests need the hash library and
# the test framework; the program needs the terminal and print libraries too.
sysroot=$out/sysroot
debs=$out/debs
mkdir -p "$sysroot" "$debs"
unpack() {
  local package
  for package in "$@"; do
    if ! compgen -G "$debs/${package}_*_$arch.deb" >/dev/null; then
      (cd "$debs" && apt-get download -qq "$package:$arch" 2>/dev/null) || return 1
    fi
    dpkg -x "$(compgen -G "$debs/${package}_*_$arch.deb" | head -n 1)" "$sysroot"
  done
}
# libc-bin for its C.UTF-8 locale: compiled locales are of one byte order.
if ! unpack nettle-dev libnettle8 libgtest-dev libgmock-dev libc-bin; then
  say "the hash library or the test framework for $arch cannot be had here; nothing checked"
  exit 1
fi
if ! unpack libncurses-dev libncursesw6 libncurses6 libtinfo6 libcups2-dev libcups2; then
  say "the terminal or print library for $arch cannot be had here (its packages may lag" \
    "this machine's); the program cannot be built for $arch, so nothing is checked"
  exit 1
fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/debian-cross.cmake" -DDEB_HOST_ARCH="$arch" \
  -DKORBILAN_SYSROOT="$sysroot" >"$out/configure.log"
cmake --build "$out" -j "${JOBS:-4}" --target unit_tests korbilan make_sample run_shim

# A program of the target's, run under qemu with its libraries and locales.
library_path=$sysroot/usr/lib/$multiarch:$sysroot/lib/$multiarch
target() {
  env QEMU_LD_PREFIX="/usr/$triplet" QEMU_SET_ENV="LD_LIBRARY_PATH=$library_path" \
    LOCPATH="$sysroot/usr/lib/locale" "qemu-$cpu" "$@"
}

say "unit tests under qemu-$cpu"
if ! target "$out/unit_tests" >"$out/unit_tests.log" 2>&1; then
  grep -E '^\[  FAILED  \]' "$out/unit_tests.log" || tail -n 20 "$out/unit_tests.log"
  say "unit tests failed"
  exit 1
fi
grep -E '^\[  PASSED  \]' "$out/unit_tests.log"

# The program on samples, natively and as the target: the same bytes out.
work=$(mktemp -d "${TMPDIR:-/tmp}/korbilan-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/native" "$work/target" "$work/home"
export HOME=$work/home LANG=C.UTF-8 LC_ALL=C.UTF-8
unset KORBILAN_PRINTER PRINTER LPDEST
compared=0
differ=0
same() {  # same WHAT: the native and the target's result alike
  compared=$((compared + 1))
  if ! cmp -s "$work/native/result" "$work/target/result"; then
    differ=$((differ + 1))
    echo "DIFFERS: $1"
  fi
}
# run SIDE COMMAND...: in the side's directory; stdout, stderr and status to result
run() {
  local side=$1
  shift
  local status=0
  (cd "$work/$side" && "$@" </dev/null >out 2>err) || status=$?
  echo "status $status" >"$work/$side/status"
  cat "$work/$side/out" "$work/$side/err" "$work/$side/status" >"$work/$side/result"
}
for sample in "" reverse empty "random 1" "random 7" "random 11" "random 42"; do
  # shellcheck disable=SC2086 # the sample's words
  "$native/make_sample" --force "$work/sample" $sample >/dev/null
  # shellcheck disable=SC2086
  target "$out/make_sample" --force "$work/target/sample" $sample >/dev/null
  cp "$work/sample" "$work/native/result"
  cp "$work/target/sample" "$work/target/result"
  same "make_sample ${sample:-worst case}"
  for step in --list=csv --list=json --check=name --check=telephone \
    "--sort=name --backup" --check=name --sort=telephone --list --check=telephone; do
    for side in native target; do
      [ "$step" = --list=csv ] && cp "$work/sample" "$work/$side/VORPEL.FON"
      program=("$native/korbilan")
      [ $side = target ] && program=(target "$out/korbilan")
      # shellcheck disable=SC2086 # the step's words
      run $side "${program[@]}" $step
    done
    same "${sample:-worst case}: korbilan $step"
    for side in native target; do cp "$work/$side/VORPEL.FON" "$work/$side/result"; done
    same "${sample:-worst case}: VORPEL.FON after $step"
  done
  for side in native target; do cp "$work/$side/VORPEL.FON~" "$work/$side/result"; done
  same "${sample:-worst case}: the backup"
done
# A rewrite in place (the file has a second link) killed at its 20th record
# by one byte order and put back by the other: its journal and mark are read
# alike by both.
"$native/make_sample" --force "$work/sample" random 7 >/dev/null
cp "$work/sample" "$work/native/VORPEL.FON"
run native "$native/korbilan" --sort=name
cp "$work/native/VORPEL.FON" "$work/sorted"
for killer in native target; do
  rm -rf "$work/kill"
  mkdir "$work/kill"
  cp "$work/sample" "$work/kill/VORPEL.FON"
  ln "$work/kill/VORPEL.FON" "$work/kill/OTHER.FON"
  if [ $killer = native ]; then
    (cd "$work/kill" && env LD_PRELOAD="$native/run_shim.so" KORBILAN_SHIM_KILL_AT=20 \
      "$native/korbilan" --sort=name </dev/null >/dev/null) 2>/dev/null || true
    putter=(target "$out/korbilan")
  else
    (cd "$work/kill" && env QEMU_LD_PREFIX="/usr/$triplet" KORBILAN_SHIM_KILL_AT=20 \
      QEMU_SET_ENV="LD_LIBRARY_PATH=$library_path,LD_PRELOAD=$out/run_shim.so" \
      LOCPATH="$sysroot/usr/lib/locale" "qemu-$cpu" "$out/korbilan" --sort=name \
      </dev/null >/dev/null) 2>/dev/null || true
    putter=("$native/korbilan")
  fi
  compared=$((compared + 1))
  if cmp -s "$work/kill/VORPEL.FON" "$work/sample" || cmp -s "$work/kill/VORPEL.FON" "$work/sorted"; then
    differ=$((differ + 1))
    echo "DIFFERS: a run of the $killer build killed at record 20 left the file whole"
  fi
  (cd "$work/kill" && "${putter[@]}" --sort=name </dev/null >/dev/null 2>&1) || true
  compared=$((compared + 1))
  if ! cmp -s "$work/kill/VORPEL.FON" "$work/sorted" ||
    [ -n "$(find "$work/kill" -name '.VORPEL.FON.journal.*')" ]; then
    differ=$((differ + 1))
    echo "DIFFERS: a rewrite the $killer build tore, put back by the other and sorted"
  fi
done

say "$((compared - differ)) passed, $differ failed: native and $arch results compared byte for byte"
[ "$differ" -eq 0 ]
