#!/usr/bin/env bash
# The software-centre entry: valid for appstreamcli (no network), with its id
# the name of the desktop entry that it launches, a summary and a description
# in English and Japanese, a screenshot and a content rating.
# Usage: metainfo_test.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/TestLib.sh"
data=$1/data
id=io.github.namoru.Namoru
metainfo=$data/$id.metainfo.xml

if ! command -v appstreamcli >/dev/null; then
  echo "FAIL: appstreamcli is missing (Debian package appstream)" >&2
  exit 1
fi
verdict=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli rejects $metainfo:"$'\n'"$verdict"

grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
[[ -f $data/$id.desktop.in ]] || fail "no desktop entry $id.desktop in data/"
for element in "<summary>" '<summary xml:lang="ja">' "<p>" '<p xml:lang="ja">' \
  '<screenshot type="default">' "<image>https://" '<content_rating type="oars-1.1"'; do
  grep -qF "$element" "$metainfo" || fail "the metainfo has no $element"
done

finish
