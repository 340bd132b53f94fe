#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from debian/ as a distribution does, in a copy of
# the tree (so that neither the build nor its results land in the tree):
# DEST/korbilan_VERSION_ARCH.deb, its -dbgsym package, .buildinfo and .changes
# (with --build=full the source package too).
# usage: build-package.sh DEST [DPKG-BUILDPACKAGE-OPTION...]
set -euo pipefail
dest=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)

rm -rf "$dest"
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
tree="$dest/korbilan-$version"
mkdir "$tree"

# The tree's own files: in a git clone what git tracks or would (not what
# it ignores, such as build directories), otherwise all but the builds.
rel=${dest#"$here"/}
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$here" ls-files -z --cached --others --exclude-standard --deduplicate |
    while IFS= read -r -d '' file; do
      [ -e "$here/$file" ] || [ -L "$here/$file" ] || continue # deleted, not yet committed
      [[ $dest == "$here"/* && $file == "$rel"/* ]] && continue
      printf '%s\0' "$file"
    done
else
  (cd "$here" && find . -mindepth 1 \( -name .git -o -path './build*' -o -path './obj-*' \
    -o -path "./$rel" \) -prune -o \( -type f -o -type l \) -print0)
fi | tar -C "$here" --null -T - -cf - | tar -C "$tree" -xf -

# The binary packages unless the options ask for another build.
build=(-b)
for option in "$@"; do
  case $option in --build=* | -[SABFG]) build=() ;; esac
done
cd "$tree"
dpkg-buildpackage -us -uc "${build[@]}" "$@"
