#!/usr/bin/env bash
# Installs what building, running and testing need, and nothing that is already there.
# With --package, also what building and checking the Debian package needs.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  locales fonts-ipafont-gothic fonts-noto-cjk
  desktop-file-utils xvfb xauth
  ntfs-3g  # tests of the operating-system layer on a real NTFS volume (FUSE)
  man-db bash-completion appstream  # tests of the manual pages, the completion and the metainfo
  libsmbclient-dev  # files on Windows and Samba shares (smb:// paths)
  libexiv2-dev  # photo and video metadata: the date taken, values by key
  libicu-dev libpcre2-dev  # names: Unicode case, width, kana, collation, the Japanese calendar; regular expressions
  samba smbclient  # the tests' private file server and a second client that reads back
  xdotool dbus-daemon at-spi2-core python3-pyatspi  # real input under Xvfb, windows read as a screen reader does
  weston qt6-wayland  # the programs under a headless Wayland compositor
)
if [[ ${1-} == --package ]]; then
  packages+=(build-essential debhelper dpkg-dev lintian)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The programs run in Shift_JIS (Windows-31J) under a generated locale; the tests use it too.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.sjis$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # localedef -c may print warnings about characters the code page lacks; what
  # counts is that the locale exists afterwards.
  $sudo localedef -c -f WINDOWS-31J -i ja_JP ja_JP.sjis || true
  if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.sjis$'; then
    echo "deps.sh: the Shift_JIS locale ja_JP.sjis could not be made (is the locales package installed?)" >&2
    exit 1
  fi
fi
