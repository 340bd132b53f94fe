#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes each flush out of the file protocol in turn (the call made to
# succeed without flushing), builds, and runs the unit tests: a flush whose
# removal no test notices is either untested or not needed. Works on a copy
# of the tree; prints a table and ends 1 when any removal went unnoticed.
#   tools/flush-sweep.sh [BUILD-DIRECTORY]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-"$top/build-flush-sweep"}
jobs=${JOBS:-4}
mkdir -p "$work"
copy="$work/src"
mkdir -p "$copy"
(cd "$top" && tar -cf - --exclude='./build*' --exclude=./.git .) | (cd "$copy" && tar -xf -)
cmake -S "$copy" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$work/build" -j "$jobs" --target unit_tests >/dev/null

# Every flush: file and line of each files.sync( / files_.sync( call.
flushes=$(cd "$copy" && grep -n -E 'files_?\.sync\(' services/file/*.cpp |
  grep -v '_test\.cpp:' | cut -d: -f1,2)
missed=0
printf '%-40s %-8s %s\n' "flush" "removed" "first test that failed"
for place in $flushes; do
  file=${place%%:*}
  line=${place#*:}
  cp "$copy/$file" "$work/saved.cpp"
  # files.sync(X) becomes ((void)(X), 0): the handle used, nothing flushed.
  sed -i -E "${line}s/files(_?)\.sync\(([^()]*(\([^()]*\))?[^()]*)\)/((void)(\2), 0)/" \
    "$copy/$file"
  if cmp -s "$copy/$file" "$work/saved.cpp"; then
    printf '%-40s %-8s %s\n' "$place" "-" "not rewritten (look at it)"
    missed=1
    continue
  fi
  if ! cmake --build "$work/build" -j "$jobs" --target unit_tests >"$work/log" 2>&1; then
    result="build failed"
    missed=1
  elif "$work/build/unit_tests" --gtest_brief=1 >"$work/log" 2>&1; then
    result="NOT CAUGHT"
    missed=1
  else
    result=$(grep -m1 '^\[  FAILED  \] [A-Za-z]' "$work/log" | sed 's/^\[  FAILED  \] //; s/ (.*//')
    result="caught: $result"
  fi
  printf '%-40s %-8s %s\n' "$place" "yes" "$result"
  cp "$work/saved.cpp" "$copy/$file"
done
# The copy back as it was, built, for the next sweep.
cmake --build "$work/build" -j "$jobs" --target unit_tests >/dev/null
exit "$missed"
