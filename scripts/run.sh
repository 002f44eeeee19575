#!/usr/bin/env bash
# Installs what is missing, builds, and starts Namoru with any paths given, in
# the locale it is started with (LANG=ja_JP.sjis scripts/run.sh for Shift_JIS
# file names).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/converter/Namoru "$@"
