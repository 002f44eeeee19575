// Renaming without ever replacing a file, whatever the file system offers.

#include <unistd.h>

#include <atomic>

#include "../Path.h"
#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {

Status Os::ReplaceFile(const Text& from, const Text& to) {
  if (IsSmbPath(from) || IsSmbPath(to)) return Failure{ENOTSUP};
  if (sys_.Rename(from.c_str(), to.c_str()) != 0) return Failure{errno};
  return Status();
}

Status Os::MoveFile(const Text& from, const Text& to) {
  if (IsSmbPath(from) || IsSmbPath(to)) return smb_layer::MoveFile(from, to);
  // The new last element must name a file in a folder, never the folder itself.
  const std::size_t slash = to.rfind('/');
  const Text last = slash == Text::npos ? to : to.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return Failure{EINVAL};
  if (from == to) {
    struct stat st;
    if (sys_.Lstat(from.c_str(), &st) != 0) return Failure{errno};
    return Status();
  }
  // The rename itself refuses an existing target; only then is it worth
  // looking at what the target is.
  const Status renamed = RenameNoReplace(from.c_str(), to.c_str());
  if (renamed || renamed.Error() != EEXIST) return renamed;

  // The target name answers with the very same file: either another name of it
  // (a hard link, which must survive), or the same entry looked up in another
  // letter case on a case-insensitive file system.
  struct stat fromSt;
  struct stat toSt;
  if (sys_.Lstat(from.c_str(), &fromSt) == 0 && sys_.Lstat(to.c_str(), &toSt) == 0 &&
      toSt.st_dev == fromSt.st_dev && toSt.st_ino == fromSt.st_ino &&
      !FolderHoldsName(ParentFolder(to), LastElement(to))) {
    return RenameThroughTemporary(from, to);
  }
  return Failure{EEXIST};
}

Status Os::RenameNoReplace(const char* from, const char* to) {
  if (sys_.RenameNoReplace(from, to) == 0) return Status();
  if (const int e = errno; e != EINVAL && e != ENOSYS) return Failure{e};
  struct stat fromSt;
  if (sys_.Lstat(from, &fromSt) != 0) return Failure{errno};
  // The file system refuses the flag. A hard link cannot replace anything, so
  // link + unlink renames safely where links exist.
  if (!S_ISDIR(fromSt.st_mode)) {
    if (sys_.Link(from, to) == 0) {
      if (sys_.Unlink(from) == 0) return Status();
      const int e = errno;
      sys_.Unlink(to);  // two names would be a copy the user never asked for
      return Failure{e};
    }
    const int e = errno;
    if (e != EPERM && e != EOPNOTSUPP && e != EXDEV && e != EMLINK && e != ENOSYS && e != EINVAL) {
      return Failure{e};
    }
  }
  // No links either: check that the target is absent, then rename.
  struct stat st;
  if (sys_.Lstat(to, &st) == 0) return Failure{EEXIST};
  if (const int e = errno; e != ENOENT) return Failure{e};
  if (sys_.Rename(from, to) != 0) return Failure{errno};
  return Status();
}

Status Os::RenameThroughTemporary(const Text& from, const Text& to) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = from.rfind('/');
  const Text folder = slash == Text::npos ? Text() : from.substr(0, slash + 1);
  Text temporary;
  Status moved = Failure{EEXIST};
  for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
    temporary = folder + ".namoru-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    moved = RenameNoReplace(from.c_str(), temporary.c_str());
    if (!moved && moved.Error() != EEXIST) return moved;
  }
  if (!moved) return moved;
  const Status done = RenameNoReplace(temporary.c_str(), to.c_str());
  if (!done) RenameNoReplace(temporary.c_str(), from.c_str());  // roll back to the old name
  return done;
}

bool Os::FolderHoldsName(const Text& folder, const Text& name) {
  DirHandle dir(sys_, sys_.OpenDir(folder.c_str()));
  if (!dir) return true;
  while (const struct dirent* e = dir.Next()) {
    if (name == e->d_name) return true;
  }
  return false;
}

}  // namespace namoru
