#!/usr/bin/env bash
# Builds the Debian package from this tree: installs what is missing, builds
# in a copy of the tree (nothing is written into the tree or beside it, and
# nothing of build/ is used), with the tests, and leaves the packages in
# build-deb/ (or OUTDIR): namoru_<version>_<arch>.deb, its debug symbols, the
# source package, and the .changes and .buildinfo records.
#
# Usage: scripts/package.sh [--work DIR] [OUTDIR]
#   --work DIR  build in DIR and keep it (the build folder is
#               DIR/namoru-<version>/obj-<host triplet>); default: a
#               temporary folder, removed at the end
# DEB_BUILD_OPTIONS passes on to dpkg-buildpackage (nocheck: skip the tests).
set -euo pipefail
cd "$(dirname "$0")/.."

work=""
out=build-deb
while (($#)); do
  case $1 in
    --work) work=$2; shift 2 ;;
    -*) echo "usage: scripts/package.sh [--work DIR] [OUTDIR]" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done

scripts/deps.sh --package

version=$(dpkg-parsechangelog -S Version)
if [[ -z $work ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/namoru-package.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
source_dir=$work/namoru-$version
rm -rf "$source_dir"
mkdir -p "$source_dir"

# The tree as it stands: in a git checkout, the files git tracks and new files
# it does not ignore (so no build folder comes along); else everything but
# the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$source_dir"
else
  tar --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$source_dir"
fi

(
  cd "$source_dir"
  dpkg-source --build .
  dpkg-buildpackage -us -uc -b
)

mkdir -p "$out"
shopt -s nullglob
for file in "$work"/namoru_"$version"* "$work"/namoru-dbgsym_"$version"*; do
  cp "$file" "$out"/
done
echo "package.sh: the packages are in $out/:"
ls -1 "$out"/*"$version"*
