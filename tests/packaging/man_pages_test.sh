#!/usr/bin/env bash
# The manual pages as they are installed: namoru-batch's pages in both
# languages describe exactly the options of its --help, every page has the
# sections a reader looks for, and man renders each without a warning.
# Usage: man_pages_test.sh MAN_DIR NAMORU_BATCH
# MAN_DIR holds man1/ and ja/man1/, with pages as written or compressed (.gz)
# as a package installs them.
set -uo pipefail
source "$(dirname "$0")/TestLib.sh"
man_dir=$1
batch=$2
# man takes the language of a page from its folder: MAN_DIR/ja/man1 is read as
# Japanese only where MAN_DIR is named "man", as the installed folder is.
[[ $(basename "$man_dir") == man ]] || { echo "MAN_DIR must be a folder named man: $man_dir" >&2; exit 2; }

# The page of a program in a man1 folder, compressed or not.
page_of() {
  if [[ -f $1/$2.1 ]]; then echo "$1/$2.1"; else echo "$1/$2.1.gz"; fi
}

# The options a page describes: the tag line of each item of its options section.
page_options() {
  zcat -f "$1" | awk '
    /^\.SH/ { options = ($2 == "OPTIONS" || $2 == "オプション"); next }
    options && /^\.TP/ { tag = 1; next }
    tag {
      tag = 0
      if (match($0, /\\-\\-[a-z0-9\\-]+/)) {
        option = substr($0, RSTART, RLENGTH)
        gsub(/\\-/, "-", option)
        print option
      }
    }
  ' | sort -u
}

help=$(help_options "$batch")
[[ $help == *--name* && $help == *--undo* ]] || fail "no options read from $batch --help"
for page in "$(page_of "$man_dir/man1" namoru-batch)" "$(page_of "$man_dir/ja/man1" namoru-batch)"; do
  expect_same "$page lists other options than namoru-batch --help" "$help" "$(page_options "$page")"
done

english_sections=("NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "EXIT STATUS" "ENVIRONMENT" "FILES" "EXAMPLES")
japanese_sections=("名前" "書式" "説明" "オプション" "終了ステータス" "環境変数" "ファイル" "例")
for program in namoru-batch Namoru NamoruHelp; do
  for lang in en ja; do
    if [[ $lang == en ]]; then
      page=$(page_of "$man_dir/man1" "$program")
      sections=("${english_sections[@]}")
    else
      page=$(page_of "$man_dir/ja/man1" "$program")
      sections=("${japanese_sections[@]}")
    fi
    if [[ ! -f $page ]]; then
      fail "$page is missing"
      continue
    fi
    source_text=$(zcat -f "$page")
    for section in "${sections[@]}"; do
      grep -qx "\.SH \"\?$section\"\?" <<<"$source_text" || fail "$page has no section $section"
    done
    # The English pages tell the reader what language to expect.
    if [[ $lang == en ]] && ! grep -q "speaks Japanese" <<<"$source_text"; then
      fail "$page does not say that the program speaks Japanese"
    fi
    errors=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    status=$?
    ((status == 0)) || fail "man -l $page ended with status $status"
    [[ -z $errors ]] || fail "man -l $page warns:"$'\n'"$errors"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
    [[ $text == *"$program"* ]] || fail "man -l $page shows no $program"
  done
done

finish
