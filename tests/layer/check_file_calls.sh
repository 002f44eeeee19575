#!/usr/bin/env bash
# No code outside engine/os/ asks the system for files: every file operation
# goes through the operating-system layer.
#
#   check_file_calls.sh check NM OBJECTS_FILE SOURCE_ROOT SOURCE_DIR...
#       Looks at the undefined symbols of every object listed in OBJECTS_FILE
#       (one path a line) except the layer's own, and scans the sources under
#       each SOURCE_DIR (relative to SOURCE_ROOT) except engine/os/. Names each
#       object and symbol, or file and line, that breaks the rule; exits 1 then.
#   check_file_calls.sh expect-offence NM OBJECTS_FILE SOURCE_ROOT SOURCE_DIR...
#       The check must fail on what it is given (a deliberately offending
#       object and source) and name every kind of call in it; exits 0 then.
set -uo pipefail

# --- What counts as asking the system for files ------------------------------

# libc functions, by the name the object file imports (fortified and 64-bit
# variants included).
readonly FILE_CALLS=(
  # opening
  open open64 __open_2 __open64_2 openat openat64 __openat_2 __openat64_2 creat creat64
  fopen fopen64 freopen freopen64 mkstemp mkstemp64 mkostemp mkostemp64 mkdtemp tmpfile tmpfile64
  # status
  stat stat64 lstat lstat64 fstat fstat64 fstatat fstatat64 statx
  __xstat __xstat64 __lxstat __lxstat64 __fxstat __fxstat64 __fxstatat __fxstatat64
  access faccessat euidaccess eaccess statfs statfs64 statvfs statvfs64
  # renaming, linking, removing, making
  rename renameat renameat2 link linkat symlink symlinkat unlink unlinkat remove rmdir
  mkdir mkdirat mkfifo mkfifoat mknod mknodat truncate truncate64
  # extended attributes
  getxattr lgetxattr fgetxattr setxattr lsetxattr fsetxattr listxattr llistxattr flistxattr
  removexattr lremovexattr fremovexattr
  # permissions and times
  chmod fchmod fchmodat chown lchown fchown fchownat
  utime utimes futimes lutimes futimesat futimens utimensat
  # folder listing
  opendir fdopendir readdir readdir64 readdir_r readdir64_r scandir scandir64 glob glob64 nftw nftw64 ftw ftw64
  # links and paths
  readlink readlinkat __readlink_chk __readlinkat_chk realpath __realpath_chk canonicalize_file_name
  # the current folder
  getcwd __getcwd_chk get_current_dir_name getwd chdir fchdir
  # programs
  posix_spawn posix_spawnp fork vfork execv execve execvp execvpe execl execle execlp system popen
)

# C++ and Qt, by demangled name.
readonly FILE_CLASSES='std::filesystem::|std::basic_(i|o)?fstream<|std::basic_filebuf<.*>::open|\bQ(File|Dir|FileInfo|DirIterator|SaveFile|StorageInfo|TemporaryFile|TemporaryDir|LockFile)::'

# The same in the sources: a use of the C++ file system library, of a file
# stream, or of a Qt class that reaches files. QFile::encodeName/decodeName only
# convert text; #include lines are left to the use they serve.
readonly SOURCE_PATTERN='std::filesystem|std::(i|o)?fstream|\bQ(File|Dir|FileInfo|DirIterator|SaveFile|StorageInfo|TemporaryFile|TemporaryDir|LockFile)\b'
readonly SOURCE_ALLOWED='QFile::(en|de)codeName'

# --- Intended exceptions, each with its reason --------------------------------

# Objects whose name ends as given may import the listed symbols (C names or
# demangled-name patterns, separated by "|").
readonly OBJECT_EXCEPTIONS=(
  # The help viewer reads its own pages from the Qt resource (":/..."), never
  # a file on disk.
  "namoru_help.dir/Help.cpp.o=QFile::"
  # The help viewer's single-instance lock in the per-user runtime folder: the
  # help viewer is a program of its own that links nothing of the engine and
  # takes no part in a conversion.
  "namoru_help.dir/SingleInstance.cpp.o=open|open64|fstat|fstat64|QDir::|QFileInfo::"
)
# Source files (relative to the root) that may use the listed classes, for
# the same reasons.
readonly SOURCE_EXCEPTIONS=(
  "help/Help.cpp=QFile"
  "help/SingleInstance.cpp=QDir|QFileInfo"
)

# --- The check ----------------------------------------------------------------

mode=$1
nm=$2
objects_file=$3
root=$4
shift 4
source_dirs=("$@")

# One pattern for a whole line of nm's output: a C name exactly, or a
# demangled name that holds one of the classes.
calls_alternation=$(IFS='|'; echo "${FILE_CALLS[*]}")
readonly LINE_PATTERN="^((${calls_alternation})(@.*)?|.*(${FILE_CLASSES}).*)\$"

allowed_for_object() {  # object symbol -> 0 when an exception allows it
  local object=$1 symbol=$2 entry suffix pattern
  for entry in "${OBJECT_EXCEPTIONS[@]}"; do
    suffix=${entry%%=*}
    pattern=${entry#*=}
    [[ $object == *"/$suffix" ]] || continue
    local alt alts
    IFS='|' read -ra alts <<<"$pattern"
    for alt in "${alts[@]}"; do
      if [[ $alt == *:: ]]; then
        [[ $symbol == *"$alt"* ]] && return 0
      else
        [[ $symbol == "$alt" ]] && return 0
      fi
    done
  done
  return 1
}

offences=()

checked=()
while IFS= read -r object; do
  [[ -n $object ]] || continue
  object=${object//\/.\///}  # CMake writes "target.dir/./file.o"
  # The layer's own objects make the calls on purpose.
  [[ $object == */namoru_engine.dir/os/* ]] && continue
  if [[ -f $object ]]; then
    checked+=("$object")
  else
    offences+=("$object: missing (build everything before the tests)")
  fi
done <"$objects_file"

# "object:                 U name", one undefined name a line, demangled (C
# names come out as they are); one nm for all objects.
if ((${#checked[@]} > 0)); then
  listing=$("$nm" --print-file-name --undefined-only --demangle "${checked[@]}") || {
    echo "nm failed on the objects" >&2
    exit 2
  }
  while IFS= read -r line; do
    object=${line%%:*}
    symbol=$(sed -E 's/^[^:]*:[[:space:]]*U //' <<<"$line")
    symbol=${symbol%@*}  # versioned names: open@GLIBC_2.2.5
    [[ $symbol =~ $LINE_PATTERN ]] || continue
    allowed_for_object "$object" "$symbol" || offences+=("$object: $symbol")
  done < <(grep -E -- "U ((${calls_alternation})(@.*)?|.*(${FILE_CLASSES}).*)\$" <<<"$listing")
fi

for dir in "${source_dirs[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*}
    rel=${file#"$root"/}
    [[ $rel == engine/os/* ]] && continue
    text=${hit#*:*:}
    [[ $text =~ ^[[:space:]]*# ]] && continue          # an #include, not a use
    [[ $text =~ ^[[:space:]]*// ]] && continue         # a comment
    stripped=$(sed -E "s/$SOURCE_ALLOWED//g" <<<"$text")
    [[ $stripped =~ $SOURCE_PATTERN ]] || continue
    allowed=0
    for entry in "${SOURCE_EXCEPTIONS[@]}"; do
      if [[ $rel == "${entry%%=*}" ]]; then
        residue=$(sed -E "s/\\b(${entry#*=})\\b//g" <<<"$stripped")
        [[ $residue =~ $SOURCE_PATTERN ]] || allowed=1
      fi
    done
    ((allowed)) || offences+=("$rel:$(cut -d: -f2 <<<"$hit"): $(sed -E 's/^[[:space:]]+//' <<<"$text")")
  done < <(grep -rnE --include='*.cpp' --include='*.h' "$SOURCE_PATTERN" "$root/$dir")
done

case $mode in
  check)
    if ((${#offences[@]} > 0)); then
      printf 'Outside engine/os/, asks the system for files:\n' >&2
      printf '  %s\n' "${offences[@]}" >&2
      exit 1
    fi
    echo "No file calls outside engine/os/ (${#checked[@]} objects; sources of ${source_dirs[*]})."
    ;;
  expect-offence)
    # The offending object calls rename, stat and std::filesystem, and its
    # source uses std::filesystem: each must be named.
    printf '%s\n' "${offences[@]}"
    for want in ': rename$' ': stat$' ': std::filesystem::' '\.cpp:[0-9]+: .*std::filesystem'; do
      # From a string, not a pipe: grep -q stops reading at the first match,
      # and under pipefail the writer's broken pipe would count as a miss.
      if ! grep -Eq -- "$want" <<<"$(printf '%s\n' "${offences[@]}")"; then
        echo "the check missed an offence matching: $want" >&2
        exit 1
      fi
    done
    echo "The check names every offence it was given."
    ;;
  *)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
