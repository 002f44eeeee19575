#!/usr/bin/env bash
# Builds the Debian package as scripts/package.sh does and checks it as a
# system would meet it: lintian, the software-centre entry, every file in its
# place, the manual pages and the completion as installed, and the installed
# Namoru's help button starting the installed NamoruHelp. CI runs it after the
# tests; it uses nothing of build/. The packages are left in build-deb/.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/namoru-package-check.XXXXXX")
probe_pid=""
help_pid=""
cleanup() {
  [[ -n $help_pid ]] && kill "$help_pid" 2>/dev/null
  [[ -n $probe_pid ]] && kill "$probe_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "package-check: FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*"; }

# The tests ran just before, from the same sources (scripts/test.sh), so the
# package build skips them rather than run them a second time.
step "building the package"
DEB_BUILD_OPTIONS="nocheck parallel=2" scripts/package.sh --work "$work/build" build-deb
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=build-deb/namoru_${version}_${arch}.deb
[[ -f $deb ]] || { echo "package-check: $deb was not built" >&2; exit 1; }

step "lintian"
# Every warning is fixed or explained in debian/*lintian-overrides.
if ! lintian --fail-on error,warning --display-info \
  "build-deb/namoru_${version}_${arch}.changes" "build-deb/namoru_${version}.dsc"; then
  fail "lintian reports errors or warnings"
fi

step "the files of the package"
root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  /usr/bin/Namoru
  /usr/bin/NamoruHelp
  /usr/bin/namoru-batch
  /usr/share/applications/io.github.namoru.Namoru.desktop
  /usr/share/bash-completion/completions/namoru-batch
  /usr/share/doc/namoru/README.md.gz
  /usr/share/doc/namoru/changelog.gz
  /usr/share/doc/namoru/copyright
  /usr/share/icons/hicolor/scalable/apps/namoru.svg
  /usr/share/man/ja/man1/Namoru.1.gz
  /usr/share/man/ja/man1/NamoruHelp.1.gz
  /usr/share/man/ja/man1/namoru-batch.1.gz
  /usr/share/man/man1/Namoru.1.gz
  /usr/share/man/man1/NamoruHelp.1.gz
  /usr/share/man/man1/namoru-batch.1.gz
  /usr/share/metainfo/io.github.namoru.Namoru.metainfo.xml
)
actual=$(cd "$root" && find . ! -type d | sed 's/^\.//' | LC_ALL=C sort)
if [[ $actual != "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]]; then
  fail "the package holds other files than expected:"
  diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(echo "$actual") | sed 's/^/    /' >&2
fi
for program in Namoru NamoruHelp namoru-batch; do
  [[ -x $root/usr/bin/$program ]] || fail "/usr/bin/$program is not executable"
done
reported=$("$root/usr/bin/namoru-batch" --version)
[[ $reported == "namoru-batch $version" ]] || fail "the package is $version, namoru-batch reports '$reported'"

step "dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6svg6 fonts-ipafont-gothic qt6-translations-l10n; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "the package does not depend on $needed"
done
# apt can install it on this system: every dependency can be had.
apt-get install --simulate --no-install-recommends "./$deb" >"$work/apt.log" 2>&1 ||
  { fail "apt cannot install $deb:"; sed 's/^/    /' "$work/apt.log" >&2; }

step "desktop entry and software-centre entry"
desktop=$root/usr/share/applications/io.github.namoru.Namoru.desktop
grep -qx 'Exec=/usr/bin/Namoru %F' "$desktop" || fail "the desktop entry does not start /usr/bin/Namoru"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.namoru.Namoru.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
# The entry as a software centre finds it: with its desktop entry and icon.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

step "manual pages and completion as installed"
bash tests/packaging/man_pages_test.sh "$root/usr/share/man" "$root/usr/bin/namoru-batch" ||
  fail "the installed manual pages"
bash tests/packaging/completion_test.sh "$root/usr/share/bash-completion/completions/namoru-batch" \
  "$root/usr/bin/namoru-batch" || fail "the installed completion"
# man finds each page by its name, in English and with -L ja in Japanese.
for program in namoru-batch Namoru NamoruHelp; do
  for lang in en ja; do
    expected=$root/usr/share/man/man1/$program.1.gz
    [[ $lang == ja ]] && expected=$root/usr/share/man/ja/man1/$program.1.gz
    found=$(LC_ALL=C.UTF-8 MANPATH=$root/usr/share/man man -L "$lang" -w "$program" 2>&1)
    [[ $found == "$expected" ]] || fail "man -L $lang $program finds '$found', not $expected"
  done
done
# bash-completion loads the completion from where the package puts it on the
# first Tab after namoru-batch.
loaded=$(XDG_DATA_DIRS=$root/usr/share bash -c \
  'source /usr/share/bash-completion/bash_completion && __load_completion namoru-batch && complete -p namoru-batch' 2>&1)
[[ $loaded == "complete -F _namoru_batch namoru-batch" ]] ||
  fail "bash-completion does not load the installed completion: $loaded"

step "the installed Namoru's help button starts the installed NamoruHelp"
# The probe is the converter's main window, built from the same objects as the
# packaged Namoru; run from the installed bin folder, it clicks the help button.
build_dir=$(echo "$work"/build/namoru-"$version"/obj-*)
cmake -S "$work/build/namoru-$version" -B "$build_dir" -DNAMORU_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --target help_button_probe -j2 >/dev/null
bin=$root/usr/bin
cp "$build_dir/tests/help/help_button_probe" "$bin/Namoru-probe"
runtime=$work/runtime
mkdir -m 0700 "$runtime"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime \
  "$bin/Namoru-probe" >"$work/probe.out" 2>"$work/probe.err" </dev/null &
probe_pid=$!
if ! wait "$probe_pid"; then
  fail "the probe failed:"
  sed 's/^/    /' "$work/probe.err" >&2
fi
probe_pid=""
[[ $(cat "$work/probe.out") == "$bin/NamoruHelp" ]] ||
  fail "the help button uses '$(cat "$work/probe.out")', not $bin/NamoruHelp"
# The help viewer it started is up: its process runs the installed program
# and it listens for a second start.
for _ in $(seq 600); do
  for exe in /proc/[0-9]*/exe; do
    if [[ $(readlink "$exe" 2>/dev/null) == "$bin/NamoruHelp" ]]; then
      help_pid=${exe#/proc/}
      help_pid=${help_pid%/exe}
      break
    fi
  done
  [[ -n $help_pid && -S $runtime/NamoruHelp.sock ]] && break
  sleep 0.1
done
if [[ -z $help_pid ]]; then
  fail "no $bin/NamoruHelp was started"
elif [[ ! -S $runtime/NamoruHelp.sock ]]; then
  fail "the started NamoruHelp does not listen on $runtime/NamoruHelp.sock"
fi
if [[ -n $help_pid ]]; then
  kill "$help_pid"
  help_pid=""
fi

if ((failures)); then
  echo "package-check: $failures failure(s)" >&2
  exit 1
fi
echo "package-check: the package $deb is sound"
