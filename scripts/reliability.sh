#!/usr/bin/env bash
# The reliability matrix: a sanitizer build of the engine, namoru-batch, the
# components and their tests; the libFuzzer targets for a fixed time each;
# namoru-batch converting and undoing a few hundred files of varied names on
# loop-mounted ext4, xfs, btrfs, tmpfs and NTFS (ntfs-3g) volumes; and faults:
# kill -9 in the middle of a run, a full file system under the undo file and
# under the files, a read-only remount in the middle, another process deleting
# and renaming files during a run, an unprivileged user, and files that are no
# regular files; and every crash state (a process crash at every call, a power
# cut dropping, reordering or tearing what was not yet synced) of recorded runs,
# each taken back and checked file by file.
#
# Needs root for the mounts, the unprivileged user and the device node; without
# root (or without a loop device, FUSE or a mkfs) those cases say why and are
# reported skipped. Everything happens in one temporary folder (under $TMPDIR
# or /tmp); every volume is unmounted and every loop device detached on exit.
#
# One line per case: PASS, FAIL, SKIP (reason), XFAIL (an assertion listed in
# EXPECTED_FAIL below failed, as it is expected to) or XPASS (a listed one held
# this time; once it holds every time, take it off the list). Exit status 1 when
# any case failed; XFAIL and XPASS do not fail the run.
#
#   scripts/reliability.sh [--only PART]...    PART: sanitize fuzz fs faults crash
# Environment: FUZZ_SECONDS (default 25) per fuzz target; KEEP_WORK=1 keeps the
# work folder (outputs, snapshots, undo files) after the volumes are unmounted.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

# --- Assertions expected to fail -------------------------------------------------
# Patterns (shell globs) over case names, for an assertion that demands
# behaviour not built yet. Empty: every assertion of the matrix holds.
EXPECTED_FAIL=(
)

FUZZ_SECONDS=${FUZZ_SECONDS:-25}
ONLY=()
while (($#)); do
  case "$1" in
    --only) ONLY+=("$2"); shift 2 ;;
    *) echo "usage: scripts/reliability.sh [--only sanitize|fuzz|fs|faults|crash]..." >&2; exit 2 ;;
  esac
done
want() {
  ((${#ONLY[@]} == 0)) && return 0
  local p
  for p in "${ONLY[@]}"; do [[ $p == "$1" ]] && return 0; done
  return 1
}

# --- Results --------------------------------------------------------------------
PASSED=0 FAILED=0 SKIPPED=0 XFAILED=0 XPASSED=0
FAILED_CASES=() XPASSED_CASES=()

shopt -s extglob
expected_to_fail() {
  local pattern
  for pattern in "${EXPECTED_FAIL[@]}"; do
    # shellcheck disable=SC2053
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

# result NAME OK [DETAIL]: OK is 0 when the assertion holds.
result() {
  local name=$1 ok=$2 detail=${3:-}
  if expected_to_fail "$name"; then
    if ((ok == 0)); then
      echo "XPASS $name (listed in EXPECTED_FAIL, held this time)"
      XPASSED=$((XPASSED + 1)); XPASSED_CASES+=("$name")
    else
      echo "XFAIL $name${detail:+ ($detail)}"
      XFAILED=$((XFAILED + 1))
    fi
  elif ((ok == 0)); then
    echo "PASS  $name"
    PASSED=$((PASSED + 1))
  else
    echo "FAIL  $name${detail:+ ($detail)}"
    FAILED=$((FAILED + 1)); FAILED_CASES+=("$name")
  fi
}

skip() {
  echo "SKIP  $1 ($2)"
  SKIPPED=$((SKIPPED + 1))
}

# --- What the matrix needs ------------------------------------------------------
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  $as_root apt-get update -qq && DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}
scripts/deps.sh || exit 1
install_missing clang libclang-rt-14-dev e2fsprogs xfsprogs btrfs-progs ntfs-3g util-linux fuse3 ||
  echo "reliability: some packages could not be installed; the cases that need them are skipped"
scripts/build.sh || exit 1

BATCH=$ROOT/build/batch/namoru-batch
CHECK=$ROOT/build/tests/reliability/namoru-fscheck
CRASH=$ROOT/build/tests/reliability/namoru-crashstates
export TZ=UTC

WORK=$(mktemp -d "${TMPDIR:-/tmp}/namoru-reliability.XXXXXX")
chmod 755 "$WORK"  # the unprivileged user must reach its folders
# A run that names no undo file keeps its journal in the state folder: ours,
# never the home of the user who runs the matrix.
export XDG_STATE_HOME=$WORK/state
mkdir -p "$XDG_STATE_HOME"
cleanup() {
  local m
  # Innermost mounts first; only mounts below our own folder.
  while read -r m; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
  done < <(findmnt -rn -o TARGET | grep -F "$WORK/" | sort -r)
  local img
  for img in "$WORK"/*.img; do
    [ -e "$img" ] && losetup -j "$img" -O NAME -n 2>/dev/null | xargs -r -n1 losetup -d 2>/dev/null
  done
  if [ -n "${KEEP_WORK:-}" ]; then
    echo "reliability: the work folder is kept: $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

LC_SJIS=ja_JP.sjis
# namoru-batch under a locale: run_batch LOCALE OUT ERR ARGS...; sets STATUS.
run_batch() {
  local locale=$1 out=$2 err=$3
  shift 3
  LANG=$locale LC_ALL=$locale timeout 600 "$BATCH" "$@" >"$out" 2>"$err" </dev/null
  STATUS=$?
}

# compare_props CASE BEFORE AFTER PROP...: one case per property.
compare_props() {
  local case=$1 a=$2 b=$3
  shift 3
  local report prop line
  report=$("$CHECK" compare "$a" "$b")
  for prop in "$@"; do
    line=$(grep "^$prop " <<<"$report")
    if [[ $line == "$prop SAME" ]]; then
      result "$case/$prop" 0
    else
      result "$case/$prop" 1 "${line#"$prop "}"
    fi
  done
}

# prop_same BEFORE AFTER PROP: true when the property did not change.
prop_same() { "$CHECK" compare "$1" "$2" | grep -qx "$3 SAME"; }

# check_lines CASE BEFORE AFTER LIST OUT ARGS...: the result lines against the disk.
check_lines() {
  local case=$1
  shift
  local report rc
  report=$(LANG=${LINES_LOCALE:-C.UTF-8} LC_ALL=${LINES_LOCALE:-C.UTF-8} "$CHECK" lines "$@" 2>&1)
  rc=$?
  result "$case" $rc "$(tr '\n' ' ' <<<"$report" | cut -c1-300)"
  ((IN_FAULTS)) && count_false_successes "$report"
}

can_mount() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return 1; }
  return 0
}

# mount_volume TYPE NAME SIZE_MB -> prints the mount point, or the reason it cannot.
mount_volume() {
  local type=$1 name=$2 size=$3
  local img=$WORK/$name.img mnt=$WORK/$name
  mkdir -p "$mnt"
  if [ "$(id -u)" -ne 0 ]; then echo "not root: cannot mount"; return 1; fi
  if [ "$type" = tmpfs ]; then
    mount -t tmpfs -o "size=${size}m,mode=0755" tmpfs "$mnt" 2>/dev/null || { echo "tmpfs mount refused"; return 1; }
    echo "$mnt"
    return 0
  fi
  [ -e /dev/loop-control ] || { echo "no loop device"; return 1; }
  truncate -s "${size}M" "$img" || { echo "cannot make an image"; return 1; }
  local dev
  dev=$(losetup --find --show "$img" 2>/dev/null) || { echo "no free loop device"; return 1; }
  case "$type" in
    ext4)
      command -v mkfs.ext4 >/dev/null || { losetup -d "$dev"; echo "no mkfs.ext4"; return 1; }
      mkfs.ext4 -q -F "$dev" >/dev/null 2>&1 && mount -t ext4 "$dev" "$mnt" 2>/dev/null ;;
    xfs)
      command -v mkfs.xfs >/dev/null || { losetup -d "$dev"; echo "no mkfs.xfs"; return 1; }
      mkfs.xfs -q -f "$dev" >/dev/null 2>&1 && mount -t xfs "$dev" "$mnt" 2>/dev/null ;;
    btrfs)
      command -v mkfs.btrfs >/dev/null || { losetup -d "$dev"; echo "no mkfs.btrfs"; return 1; }
      mkfs.btrfs -q -f "$dev" >/dev/null 2>&1 && mount -t btrfs "$dev" "$mnt" 2>/dev/null ;;
    ntfs)
      command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null || { losetup -d "$dev"; echo "no mkntfs/ntfs-3g"; return 1; }
      [ -e /dev/fuse ] || { losetup -d "$dev"; echo "no FUSE device"; return 1; }
      mkntfs -F -q -f "$dev" >/dev/null 2>&1 && ntfs-3g "$dev" "$mnt" >/dev/null 2>&1 ;;
  esac
  local rc=$?
  if ((rc != 0)); then
    losetup -d "$dev" 2>/dev/null
    echo "mkfs or mount of $type failed"
    return 1
  fi
  echo "$mnt"
}

# Targets the conversions set, as seconds since 1970 (TZ=UTC).
CREATED='2001-02-03 04:05:06'
MODIFIED='2002-03-04 05:06:07'
CREATED_S=$(date -u -d "$CREATED" +%s)
MODIFIED_S=$(date -u -d "$MODIFIED" +%s)

# ccache, where installed, keeps the matrix's own builds from compiling an unchanged source again.
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# --- Sanitizers -----------------------------------------------------------------
sanitize() {
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  local dir=$ROOT/build-asan log=$WORK/sanitize
  mkdir -p "$log"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAMORU_WERROR=ON \
      -DNAMORU_SANITIZE=ON "${LAUNCHER[@]}" >"$log/configure.txt" 2>&1 || { result sanitize/build 1 "configure failed: $log"; return; }
  fi
  local targets=(namoru-batch engine_tests components_tests components_ScrollListBoxTest batch_tests)
  # The build runs each test binary once to list its tests: with the sanitizers on.
  if ! ASAN_OPTIONS=halt_on_error=1 cmake --build "$dir" -j2 --target "${targets[@]}" >"$log/build.txt" 2>&1; then
    tail -20 "$log/build.txt"
    result sanitize/build 1 "see the build output above"
    return
  fi
  result sanitize/build 0
  local t reports
  for t in engine/engine_tests components/components_tests components/components_ScrollListBoxTest batch/batch_tests; do
    local name=${t#*/}
    rm -f "$log"/report.*
    # Every report is fatal and goes to a file of its own, the namoru-batch
    # processes that batch_tests starts included.
    ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:log_path=$log/report" \
      LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$log/report" \
      QT_QPA_PLATFORM=offscreen "$dir/tests/$t" >"$log/$name.txt" 2>&1
    local rc=$?
    reports=$(find "$log" -name 'report.*' | wc -l)
    if ((rc != 0 || reports != 0)); then
      find "$log" -name 'report.*' -exec head -30 {} \; | head -60
      grep -E '^\[  FAILED  \]' "$log/$name.txt" | head -10
      result "sanitize/$name" 1 "exit $rc, $reports sanitizer reports"
    else
      result "sanitize/$name" 0
    fi
  done
}

# --- Fuzzing --------------------------------------------------------------------
fuzz() {
  echo "== libFuzzer, ${FUZZ_SECONDS} s per target"
  local dir=$ROOT/build-fuzz log=$WORK/fuzz
  mkdir -p "$log"
  if ! command -v clang++ >/dev/null; then
    skip fuzz "no clang++"
    return
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNAMORU_WERROR=ON -DNAMORU_BUILD_FUZZ=ON -DNAMORU_BUILD_TESTS=OFF "${LAUNCHER[@]}" >"$log/configure.txt" 2>&1 ||
      { tail -20 "$log/configure.txt"; result fuzz/build 1 "configure failed"; return; }
  fi
  if ! cmake --build "$dir" -j2 --target fuzz >"$log/build.txt" 2>&1; then
    tail -20 "$log/build.txt"
    result fuzz/build 1 "see the build output above"
    return
  fi
  result fuzz/build 0
  local target
  while read -r target; do
    [ -n "$target" ] || continue
    local corpus=$log/corpus-$target
    mkdir -p "$corpus"
    if [ ! -d "fuzz/corpus/$target" ] || [ -z "$(ls -A "fuzz/corpus/$target")" ]; then
      result "fuzz/$target" 1 "no seed corpus in fuzz/corpus/$target"
      continue
    fi
    # New inputs go to the scratch corpus; the seeds in the tree stay as they are.
    "$dir/fuzz/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$log/$target-" "$corpus" "fuzz/corpus/$target" \
      >"$log/$target.txt" 2>&1
    local rc=$?
    local runs
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log/$target.txt" | grep -oE '[0-9]+$')
    if ((rc != 0)); then
      grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log/$target.txt" | head -10
      local artifact
      for artifact in "$log/$target-"*; do
        [ -e "$artifact" ] && echo "  input: $(od -An -c "$artifact" | head -5 | tr -s ' ')"
      done
      result "fuzz/$target" 1 "exit $rc"
    else
      result "fuzz/$target" 0
      echo "      ${runs:-?} inputs"
    fi
  done <"$dir/fuzz/targets.txt"
}

# --- File systems ---------------------------------------------------------------
# One round on a volume, in a folder of fresh files: convert with all four
# conversions, check the lines, undo, and compare with the state before.
fs_round() {
  local case=$1 dir=$2 locale=$3 attr=$4 nametext=$5
  shift 5
  local w=$WORK/$case
  mkdir -p "$w" "$dir"
  echo "      $case: $("$CHECK" populate "$dir" "$@" --count 400)"
  "$CHECK" snapshot "$dir" "$w/s0"
  find "$dir" -type f -print0 >"$w/list"
  run_batch "$locale" "$w/out" "$w/err" --name "$nametext" --name-start 001 --ext e --ext-start 01 \
    --created "$CREATED" --modified "$MODIFIED" --attr "$attr" --undo-file "$w/undo" --files0-from "$w/list"
  local status=$STATUS
  "$CHECK" snapshot "$dir" "$w/s1"
  result "$case/run/status" $((status == 0 ? 0 : 1)) "exit $status: $(head -c 200 "$w/err")"
  LINES_LOCALE=$locale check_lines "$case/run/every-line-true" "$w/s0" "$w/s1" "$w/list" "$w/out" \
    --mtime "$MODIFIED_S" --crtime "$CREATED_S" --attr "$attr" --status "$status" --complete
  compare_props "$case/run" "$w/s0" "$w/s1" lost appeared
  run_batch "$locale" "$w/undo-out" "$w/undo-err" --undo "$w/undo"
  status=$STATUS
  "$CHECK" snapshot "$dir" "$w/s2"
  result "$case/undo/status" $((status == 0 ? 0 : 1)) "exit $status: $(head -c 200 "$w/undo-err")"
  compare_props "$case/undo" "$w/s0" "$w/s2" names content attr mtime-s crtime-ms mode mtime-ns atime-ns \
    crtime-exact dosattrib
}

filesystems() {
  echo "== File systems: a few hundred files of varied names, all four conversions, undone"
  local fs
  for fs in ext4 xfs btrfs tmpfs ntfs; do
    local size=300
    [ "$fs" = ntfs ] && size=64
    local mnt
    if ! mnt=$(mount_volume "$fs" "vol-$fs" "$size"); then
      skip "$fs" "$mnt"
      continue
    fi
    result "$fs/mount" 0
    local populate=(--dosattrib) sjis_name
    sjis_name=$(printf '\x95\xcf\x8a\xb7')  # 変換 in CP932
    # NTFS keeps names in UTF-16, taken from UTF-8 by ntfs-3g, and attributes of its own.
    [ "$fs" = ntfs ] && populate=(--utf8-only) sjis_name=X
    fs_round "$fs/sjis-rh" "$mnt/sjis-rh" "$LC_SJIS" rh "$sjis_name" "${populate[@]}"
    fs_round "$fs/utf8-sa" "$mnt/utf8-sa" C.UTF-8 sa "ré-" "${populate[@]}"
    fs_round "$fs/utf8-none" "$mnt/utf8-none" C.UTF-8 "" "n" "${populate[@]}"
  done
}

# --- Faults ---------------------------------------------------------------------
# Large runs are killed at several points; "undo brings every file back" asks
# that the undo written so far restores every file that was changed.
kill_runs() {
  local mnt
  if ! mnt=$(mount_volume tmpfs vol-kill 1024); then
    skip kill9 "$mnt"
    return
  fi
  local point
  for point in 5 50 95; do
    local case=kill9/at-$point% w=$WORK/kill-$point dir=$mnt/kill-$point
    # A run can end before the kill reaches it on a busy machine; it is then
    # tried again on fresh files at an earlier point, up to three times.
    local attempt alive=0 at=$point
    for attempt in 1 2 3; do
    rm -rf "$w" "$dir"
    mkdir -p "$w" "$dir"
    "$CHECK" populate "$dir" --utf8-only --count 20000 >/dev/null
    "$CHECK" snapshot "$dir" "$w/s0"
    find "$dir" -type f -print0 >"$w/list"
    local files lines_wanted
    files=$(tr -cd '\0' <"$w/list" | wc -c)
    lines_wanted=$((files * at / 100))
    # There before the run starts, so that counting its lines never races the
    # redirection of the run started in the background.
    : >"$w/out"
    LANG=C.UTF-8 "$BATCH" --name k --name-start 001 --ext e --created "$CREATED" --modified "$MODIFIED" \
      --attr r --undo-file "$w/undo" --files0-from "$w/list" >"$w/out" 2>"$w/err" </dev/null &
    local pid=$! waited=0
    while kill -0 "$pid" 2>/dev/null && (($(wc -l <"$w/out") < lines_wanted)) && ((waited < 6000)); do
      sleep 0.01
      waited=$((waited + 1))
    done
    alive=0
    kill -0 "$pid" 2>/dev/null && alive=1
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    ((alive)) && break
    echo "      the run ended before the kill at $at%; again at an earlier point"
    at=$((at * 2 / 3))
    done
    local done_lines
    done_lines=$(wc -l <"$w/out")
    "$CHECK" snapshot "$dir" "$w/s1"
    echo "      killed after $done_lines of $files lines"
    result "$case/killed-mid-run" $((alive && done_lines > 0 ? 0 : 1)) "$done_lines of $files lines"
    compare_props "$case" "$w/s0" "$w/s1" lost appeared
    check_lines "$case/every-line-true" "$w/s0" "$w/s1" "$w/list" "$w/out" --mtime "$MODIFIED_S" \
      --crtime "$CREATED_S" --attr r
    LANG=C.UTF-8 "$BATCH" --undo "$w/undo" >"$w/undo-out" 2>"$w/undo-err" </dev/null
    "$CHECK" snapshot "$dir" "$w/s2"
    local undone=1
    prop_same "$w/s0" "$w/s2" names && undone=0
    result "$case/undo-brings-every-file-back" $undone "$(head -c 200 "$w/undo-err")"
    compare_props "$case/after-undo" "$w/s0" "$w/s2" lost
    FAULTS=$((FAULTS + 1))
    count_fault_figures "$w/s0" "$w/s1"
  done
}

# Files lost and false successes over every fault, for the closing figures.
FAULTS=0 FILES_LOST=0 FALSE_SUCCESSES=0 IN_FAULTS=0
count_fault_figures() {
  local lost
  lost=$("$CHECK" compare "$1" "$2" | awk '$1 == "lost" && $2 == "DIFF" { print $3 }')
  FILES_LOST=$((FILES_LOST + ${lost:-0}))
}
count_false_successes() {
  local n
  n=$(grep -oE '[0-9]+ false successes' <<<"$1" | grep -oE '^[0-9]+')
  FALSE_SUCCESSES=$((FALSE_SUCCESSES + ${n:-0}))
}

# A full file system under the undo file: none left at all, or a little that
# runs out in the middle of the run.
enospc_undo() {
  local files
  if ! files=$(mount_volume tmpfs vol-enospc-files 256); then
    skip enospc-undo "$files"
    return
  fi
  local free
  for free in 0 16; do
    local case=enospc-undo/${free}k-free w=$WORK/enospc-undo-$free dir=$files/u$free
    local small
    if ! small=$(mount_volume tmpfs "vol-undo-$free" 1); then
      skip "$case" "$small"
      continue
    fi
    mkdir -p "$w" "$dir"
    "$CHECK" populate "$dir" --utf8-only --count 2000 >/dev/null
    "$CHECK" snapshot "$dir" "$w/s0"
    find "$dir" -type f -print0 >"$w/list"
    # Fill the volume, then give back what the case leaves free.
    yes "fill the volume" >"$small/fill" 2>/dev/null
    if ((free > 0)); then
      truncate -s "-$((free * 1024))" "$small/fill"
    fi
    run_batch C.UTF-8 "$w/out" "$w/err" --name f --ext e --times --attr a --undo-file "$small/run.undo" \
      --files0-from "$w/list"
    local status=$STATUS
    "$CHECK" snapshot "$dir" "$w/s1"
    echo "      exit $status, $(wc -l <"$w/out") lines: $(head -c 160 "$w/err" | tr '\n' ' ')"
    result "$case/stops-with-an-error" $((status == 2 && $(wc -c <"$w/err") > 0 ? 0 : 1)) "exit $status"
    compare_props "$case" "$w/s0" "$w/s1" lost appeared
    check_lines "$case/every-line-true" "$w/s0" "$w/s1" "$w/list" "$w/out" --attr a
    # Space comes back; every file the run changed must be undoable.
    rm -f "$small/fill"
    LANG=C.UTF-8 "$BATCH" --undo "$small/run.undo" >"$w/undo-out" 2>"$w/undo-err" </dev/null
    "$CHECK" snapshot "$dir" "$w/s2"
    local undone=1
    prop_same "$w/s0" "$w/s2" names && undone=0
    result "$case/undo-brings-every-file-back" $undone "$(head -c 200 "$w/undo-err" | tr '\n' ' ')"
    FAULTS=$((FAULTS + 1))
    count_fault_figures "$w/s0" "$w/s2"
  done
}

# A full file system under the files: long new names need new folder blocks.
enospc_files() {
  local case=enospc-files w=$WORK/enospc-files mnt
  if ! mnt=$(mount_volume ext4 vol-full 16); then
    skip "$case" "$mnt"
    return
  fi
  local dir=$mnt/files
  mkdir -p "$w" "$dir"
  "$CHECK" populate "$dir" --utf8-only --dosattrib --count 1500 >/dev/null
  "$CHECK" snapshot "$dir" "$w/s0"
  find "$dir" -type f -print0 >"$w/list"
  yes "fill the volume" >"$mnt/fill" 2>/dev/null
  local long
  long=$(printf 'L%.0s' {1..200})
  run_batch C.UTF-8 "$w/out" "$w/err" --name "$long" --ext e --created "$CREATED" --modified "$MODIFIED" \
    --attr hs --undo-file "$w/undo" --files0-from "$w/list"
  local status=$STATUS
  "$CHECK" snapshot "$dir" "$w/s1"
  local failures
  failures=$(grep -c -E '変更失敗|変更不可' "$w/out")
  echo "      exit $status, $failures of $(wc -l <"$w/out") lines with a failure"
  compare_props "$case" "$w/s0" "$w/s1" lost appeared
  check_lines "$case/every-line-true" "$w/s0" "$w/s1" "$w/list" "$w/out" --mtime "$MODIFIED_S" \
    --crtime "$CREATED_S" --attr hs --status "$status" --complete
  rm -f "$mnt/fill"
  LANG=C.UTF-8 "$BATCH" --undo "$w/undo" >"$w/undo-out" 2>"$w/undo-err" </dev/null
  "$CHECK" snapshot "$dir" "$w/s2"
  compare_props "$case/undo" "$w/s0" "$w/s2" names content attr mtime-s
  FAULTS=$((FAULTS + 1))
  count_fault_figures "$w/s0" "$w/s2"
}

# The volume of the files turns read-only in the middle of a run.
remount_ro() {
  local case=remount-ro w=$WORK/remount mnt
  if ! mnt=$(mount_volume ext4 vol-ro 1024); then
    skip "$case" "$mnt"
    return
  fi
  local dir=$mnt/files
  mkdir -p "$w" "$dir"
  "$CHECK" populate "$dir" --utf8-only --dosattrib --count 20000 >/dev/null
  "$CHECK" snapshot "$dir" "$w/s0"
  find "$dir" -type f -print0 >"$w/list"
  LANG=C.UTF-8 "$BATCH" --name r --ext e --created "$CREATED" --modified "$MODIFIED" --attr rh \
    --undo-file "$w/undo" --files0-from "$w/list" >"$w/out" 2>"$w/err" </dev/null &
  local pid=$! waited=0 remounted=1
  while kill -0 "$pid" 2>/dev/null && (($(wc -l <"$w/out") < 6000)) && ((waited < 6000)); do
    sleep 0.01
    waited=$((waited + 1))
  done
  # A file open for writing makes the remount busy for a moment: try again.
  local try lines_seen
  lines_seen=$(wc -l <"$w/out")
  for try in $(seq 200); do
    if kill -0 "$pid" 2>/dev/null && mount -o remount,ro "$mnt" 2>/dev/null; then
      # Mid-run only if the run was still going once the volume had turned.
      kill -0 "$pid" 2>/dev/null && remounted=0
      break
    fi
    sleep 0.005
  done
  wait "$pid"
  local status=$?
  echo "      remounted read-only after about $lines_seen lines; exit $status"
  result "$case/remounted-mid-run" $remounted
  "$CHECK" snapshot "$dir" "$w/s1"
  compare_props "$case" "$w/s0" "$w/s1" lost appeared
  check_lines "$case/every-line-true" "$w/s0" "$w/s1" "$w/list" "$w/out" --mtime "$MODIFIED_S" \
    --crtime "$CREATED_S" --attr rh --status "$status" --complete
  result "$case/failures-reported" $((status == 1 ? 0 : 1)) "exit $status"
  mount -o remount,rw "$mnt"
  LANG=C.UTF-8 "$BATCH" --undo "$w/undo" >"$w/undo-out" 2>"$w/undo-err" </dev/null
  local undo_status=$?
  "$CHECK" snapshot "$dir" "$w/s2"
  result "$case/undo/status" $((undo_status == 0 ? 0 : 1)) "exit $undo_status"
  compare_props "$case/undo" "$w/s0" "$w/s2" names content attr mtime-s
  FAULTS=$((FAULTS + 1))
  count_fault_figures "$w/s0" "$w/s2"
}

# Another process renames and deletes files of the list while the run goes on,
# in a shuffled order, so that it meets files before, at and after the run's
# position.
concurrent() {
  local case=concurrent w=$WORK/concurrent mnt
  if ! mnt=$(mount_volume tmpfs vol-concurrent 1024); then
    skip "$case" "$mnt"
    return
  fi
  local dir=$mnt/files
  mkdir -p "$w" "$dir"
  "$CHECK" populate "$dir" --utf8-only --count 20000 >/dev/null
  "$CHECK" snapshot "$dir" "$w/s0"
  find "$dir" -type f -name 'file*' -print0 | sort -z -V >"$w/list"
  yes "a fixed order" | head -c 65536 >"$w/seed"
  (
    for i in $(shuf -i 0-19000 -n 2000 --random-source="$w/seed"); do
      [ -e "$w/done" ] && break
      f=$dir/file$i
      ((i % 3 == 0)) && f=$f.txt
      ((i % 3 == 1)) && f=$f.JPG
      if ((i % 4 != 0)); then
        mv -n -T -- "$f" "$dir/moved-$i" 2>/dev/null && [ -e "$dir/moved-$i" ] && echo "moved $i"
      else
        rm -- "$f" 2>/dev/null && echo "removed $i"
      fi
      [ -e "$w/started" ] || touch "$w/started"
    done
  ) >"$w/other" 2>/dev/null &
  local other=$!
  while [ ! -e "$w/started" ] && kill -0 "$other" 2>/dev/null; do sleep 0.01; done
  run_batch C.UTF-8 "$w/out" "$w/err" --name c --ext e --created "$CREATED" --modified "$MODIFIED" --attr h \
    --undo-file "$w/undo" --files0-from "$w/list"
  local status=$STATUS
  touch "$w/done"
  wait "$other"
  "$CHECK" snapshot "$dir" "$w/s1"
  local removed moved
  removed=$(grep -c '^removed' "$w/other")
  moved=$(grep -c '^moved' "$w/other")
  echo "      the other process moved $moved and removed $removed files; exit $status"
  check_lines "$case/every-line-true" "$w/s0" "$w/s1" "$w/list" "$w/out" --mtime "$MODIFIED_S" \
    --crtime "$CREATED_S" --attr h --status "$status" --complete
  # Only the files the other process removed are gone; nothing else appeared.
  local lost
  lost=$("$CHECK" compare "$w/s0" "$w/s1" | awk '$1 == "lost" { print ($2 == "SAME" ? 0 : $3) }')
  result "$case/only-removed-files-gone" $((lost == removed ? 0 : 1)) "$lost gone, $removed removed"
  FILES_LOST=$((FILES_LOST + lost - removed))
  compare_props "$case" "$w/s0" "$w/s1" appeared
  LANG=C.UTF-8 "$BATCH" --undo "$w/undo" >"$w/undo-out" 2>"$w/undo-err" </dev/null
  "$CHECK" snapshot "$dir" "$w/s2"
  # Every file the run renamed has its name back; the moved ones stay moved.
  local left moved_now
  left=$(find "$dir" -name 'c*' | wc -l)
  moved_now=$(find "$dir" -name 'moved-*' | wc -l)
  result "$case/undo-restores-the-rest" $((left == 0 && moved_now == moved ? 0 : 1)) \
    "$left files keep the run's name, $moved_now of $moved moved files where the other process put them"
  compare_props "$case/undo" "$w/s1" "$w/s2" lost appeared
  FAULTS=$((FAULTS + 1))
}

# The user nobody (a numeric uid) on folders and files it may not change.
unprivileged() {
  if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    skip unprivileged "needs root and setpriv to run as uid 65534"
    return
  fi
  local w=$WORK/nobody
  mkdir -p "$w/undo"
  chown 65534:65534 "$w/undo"
  # Folder mode, owner of the files, and whether the times change too: root's
  # files in a root folder; in a sticky world-writable folder; in a
  # world-writable folder (the rename is allowed, the attributes are not);
  # nobody's own files in a root folder (only the rename is refused).
  local variant
  for variant in "0755 root times" "1777 root times" "0777 root name" "0755 nobody times"; do
    local mode owner what
    read -r mode owner what <<<"$variant"
    local times=(--created "$CREATED" --modified "$MODIFIED") time_check=(--mtime "$MODIFIED_S" --crtime "$CREATED_S")
    [ "$what" = times ] || times=() time_check=()
    local case=unprivileged/folder-$mode-files-$owner dir=$w/d-$mode-$owner
    mkdir -p "$dir"
    "$CHECK" populate "$dir" --utf8-only --dosattrib --count 60 >/dev/null
    [ "$owner" = nobody ] && chown 65534:65534 "$dir"/*
    chmod "$mode" "$dir"
    "$CHECK" snapshot "$dir" "$w/s0-$mode-$owner"
    find "$dir" -type f -print0 >"$w/list-$mode-$owner"
    local undo=$w/undo/$mode-$owner.undo
    LANG=C.UTF-8 setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs \
      "$BATCH" --name u --ext e "${times[@]}" --attr r \
      --undo-file "$undo" --files0-from "$w/list-$mode-$owner" >"$w/out-$mode-$owner" 2>"$w/err-$mode-$owner" </dev/null
    local status=$?
    "$CHECK" snapshot "$dir" "$w/s1-$mode-$owner"
    check_lines "$case/every-line-true" "$w/s0-$mode-$owner" "$w/s1-$mode-$owner" "$w/list-$mode-$owner" \
      "$w/out-$mode-$owner" "${time_check[@]}" --attr r --status "$status" --complete
    compare_props "$case" "$w/s0-$mode-$owner" "$w/s1-$mode-$owner" lost appeared
    LANG=C.UTF-8 setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs \
      "$BATCH" --undo "$undo" >"$w/undo-out" 2>"$w/undo-err" </dev/null
    "$CHECK" snapshot "$dir" "$w/s2-$mode-$owner"
    if [ "$owner" = root ]; then
      # Nothing of a file it does not own may change but, in a folder it may
      # write, the name (compared once the undo has given the names back).
      local after=$w/s1-$mode-$owner
      [ "$what" = times ] || after=$w/s2-$mode-$owner
      compare_props "$case/untouched" "$w/s0-$mode-$owner" "$after" content mode mtime-ns dosattrib
    fi
    compare_props "$case/undo" "$w/s0-$mode-$owner" "$w/s2-$mode-$owner" names content
    FAULTS=$((FAULTS + 1))
    count_fault_figures "$w/s0-$mode-$owner" "$w/s2-$mode-$owner"
  done
}

# A device node, a FIFO and a socket, named on the command line or met in a
# folder walk: refused, never renamed.
nonregular() {
  if [ "$(id -u)" -ne 0 ]; then
    skip nonregular "needs root for mknod"
    return
  fi
  local w=$WORK/nonregular dir=$WORK/nonregular/files
  mkdir -p "$dir"
  # The numbers of the null device: should anything open it, nothing happens.
  mknod "$dir/device" c 1 3
  mkfifo "$dir/fifo"
  "$CHECK" mksock "$dir/socket"
  echo regular >"$dir/regular"
  local kind
  for kind in device fifo socket; do
    run_batch C.UTF-8 "$w/out-$kind" "$w/err-$kind" --name Z "$dir/$kind"
    local refused=1
    if [ -e "$dir/$kind" ] && [ ! -e "$dir/Z0" ] && grep -qFx "$dir/$kind ： 変更不可" "$w/out-$kind" &&
      ((STATUS == 1)); then
      refused=0
    fi
    result "nonregular/$kind-named/refused" $refused "exit $STATUS: $(head -c 200 "$w/out-$kind")"
    # Put back anything that was renamed, for the next case.
    [ -e "$dir/Z0" ] && [ ! -e "$dir/$kind" ] && mv "$dir/Z0" "$dir/$kind"
  done
  run_batch C.UTF-8 "$w/out-walk" "$w/err-walk" --name Z "$dir"
  local only=1
  if [ -e "$dir/device" ] && [ -e "$dir/fifo" ] && [ -e "$dir/socket" ] && (($(wc -l <"$w/out-walk") == 1)); then
    only=0
  fi
  result "nonregular/folder-walk/registers-regular-files-only" $only "$(wc -l <"$w/out-walk") lines"
}

# timed FUNCTION: runs it and says how long it took.
timed() {
  local started=$SECONDS
  "$@"
  echo "      ($1: $((SECONDS - started)) s)"
}

faults() {
  echo "== Faults"
  IN_FAULTS=1
  timed kill_runs
  timed enospc_undo
  timed enospc_files
  timed remount_ro
  timed concurrent
  timed unprivileged
  timed nonregular
  echo "      faults tried: $FAULTS, files lost: $FILES_LOST, false successes: $FALSE_SUCCESSES"
}

# Every crash state of a set of recorded runs (namoru-crashstates): built from
# the run's system calls under the persistence model of the README, taken back
# with namoru-batch --undo-last and the window's undo, every file checked. On a
# tmpfs of its own where it can mount one: the states are many, and the undo's
# syncs cost nothing there.
CRASH_LINE=""
crash() {
  echo "== Crash states"
  local w=$WORK/crash
  mkdir -p "$w"
  if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=256m,mode=0700 namoru-crash "$w" 2>/dev/null; then
    echo "      on a tmpfs of its own"
  fi
  timeout 1200 "$CRASH" "$w/run" --batch "$BATCH" | tee "$w/../crash.log"
  local status=${PIPESTATUS[0]}
  CRASH_LINE=$(tail -n 1 "$w/../crash.log")
  result "crash/every-state-taken-back" "$status" "$CRASH_LINE"
  [[ $CRASH_LINE == "crash states: "* ]] || CRASH_LINE="crash states: the explorer ended without its counts (status $status)"
}

started=$(date +%s)
want sanitize && sanitize
want fuzz && fuzz
want fs && filesystems
want faults && faults
want crash && timed crash
echo
echo "reliability: $((PASSED + XFAILED)) cases as expected ($XFAILED of them listed as expected to fail), $XPASSED listed cases now holding, $SKIPPED skipped, in $(($(date +%s) - started)) s"
((${#FAILED_CASES[@]})) && printf 'failed: %s\n' "${FAILED_CASES[@]}"
((${#XPASSED_CASES[@]})) && printf 'listed in EXPECTED_FAIL, held this time: %s\n' "${XPASSED_CASES[@]}"
echo "reliability: $PASSED passed, $FAILED failed, $SKIPPED skipped"
# The crash part's counts close the output.
[ -n "$CRASH_LINE" ] && echo "$CRASH_LINE"
((FAILED == 0))
