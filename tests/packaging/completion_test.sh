#!/usr/bin/env bash
# The bash completion of namoru-batch, loaded as bash-completion loads it:
# options (exactly those of --help), files after the options that take a
# path, nothing after the options that take a text, and only paths after --.
# Usage: completion_test.sh COMPLETION_FILE NAMORU_BATCH
set -uo pipefail
source "$(dirname "$0")/TestLib.sh"
completion=$1
batch=$2

framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "FAIL: $framework is missing (Debian package bash-completion)" >&2
  exit 1
fi
source "$framework"
source "$completion"
[[ $(complete -p namoru-batch 2>/dev/null) == "complete -F _namoru_batch namoru-batch" ]] ||
  fail "the completion file does not register _namoru_batch for namoru-batch"

# The candidates for the end of a command line as typed, sorted, one a line.
# bash splits the line into words at blanks and around "=", and keeps the
# line itself, from which the completion puts "--opt=value" together again.
candidates() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<<"${COMP_LINE//=/ = }"
  [[ $COMP_LINE == *[[:blank:]=] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _namoru_batch namoru-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

work=$(mktemp -d "${TMPDIR:-/tmp}/namoru-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir photos
touch list.txt run.undo photo1.JPG ./--new.txt

expect_same "options after --" "$(help_options "$batch")" "$(candidates "namoru-batch --")"

# command line as typed | expected candidates (space-separated)
cases=(
  "namoru-batch --ext|--ext --ext-before --ext-start --ext-template"
  "namoru-batch --name x --n|--name --name-before --name-start --names-from --no-journal"
  "namoru-batch --undo-file r|run.undo"
  "namoru-batch --undo |--new.txt list.txt photo1.JPG photos run.undo"
  "namoru-batch --files0-from=li|list.txt"
  "namoru-batch --files0-from li|list.txt"
  "namoru-batch --dry-run pho|photo1.JPG photos"
  "namoru-batch --name |"
  "namoru-batch --created 2024|"
  "namoru-batch --created-from |modified taken"
  "namoru-batch --modified-from=c|created"
  "namoru-batch --shift +0|"
  "namoru-batch --attr=|"
  "namoru-batch -- --n|--new.txt"
  "namoru-batch --sort -- x --|--new.txt"
  "namoru-batch --case |lower title upper"
  "namoru-batch --width=|full half"
  "namoru-batch --kana k|katakana"
  "namoru-batch --on |all ext name"
  "namoru-batch --order n|name natural"
  "namoru-batch --names-from li|list.txt"
  "namoru-batch --rules li|list.txt"
  "namoru-batch --save-rules=r|run.undo"
  "namoru-batch --template |"
  "namoru-batch --replace-regex |"
  "namoru-batch --replace IMG |"
  "namoru-batch --replace IMG x --dry-run pho|photo1.JPG photos"
  "namoru-batch --re|--replace --replace-regex --reverse"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  expect_same "completion of '$line'" "$(tr ' ' '\n' <<<"$expected" | sed '/^$/d')" "$(candidates "$line")"
done

finish
