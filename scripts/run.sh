#!/usr/bin/env bash
# Installs what is missing, builds, and starts Namoru with any paths given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export LANG=ja_JP.sjis LC_ALL=ja_JP.sjis
exec build/converter/Namoru "$@"
