# Shared by the packaging tests: failures are counted, reported and turned
# into the exit status at the end, so one run shows every fault.
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_same WHAT EXPECTED ACTUAL: two lists, one item a line.
expect_same() {
  if [[ "$2" != "$3" ]]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
  fi
}

# The options that namoru-batch --help describes: each description starts
# with its option at the beginning of an indented line.
help_options() {
  LC_ALL=C.UTF-8 "$1" --help | sed -n 's/^ \{1,\}\(--[a-z0-9-]\{1,\}\).*/\1/p' | sort -u
}

finish() {
  if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "all passed"
}
