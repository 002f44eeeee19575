#!/usr/bin/env bash
# The version is defined once, in the top CMakeLists.txt, and the programs
# report it; whatever else names a version must name the same: the Debian
# changelog (the package's version), the newest release of the software-centre
# entry and the newest line of the help viewer's history page.
# Usage: versions_test.sh SOURCE_DIR NAMORU_BATCH
set -uo pipefail
source "$(dirname "$0")/TestLib.sh"
source_dir=$1
batch=$2

reported=$("$batch" --version)
version=${reported#namoru-batch }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "namoru-batch --version prints '$reported'"

# "namoru (1.0.3) unstable; urgency=medium": a native package, so the
# package's version is the program's, without a Debian revision.
changelog=$(sed -n '1s/^namoru (\([^)]*\)) .*/\1/p' "$source_dir/debian/changelog")
[[ $changelog == "$version" ]] || fail "debian/changelog is at '$changelog', the programs report '$version'"

metainfo=$(grep -o '<release version="[^"]*"' "$source_dir/data/io.github.namoru.Namoru.metainfo.xml" | head -n 1)
[[ $metainfo == "<release version=\"$version\"" ]] ||
  fail "the newest release of the metainfo is '$metainfo', the programs report '$version'"

history=$(grep -o 'Version [0-9.]*' "$source_dir/help/pages/history.html" | head -n 1)
[[ $history == "Version $version" ]] || fail "the help's history begins with '$history', the programs report '$version'"

finish
