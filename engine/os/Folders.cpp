// Folders: listing, finding an entry as stored, the current folder, deleting
// a file and making a folder.

#include <fcntl.h>
#include <sys/statfs.h>

#include "../Path.h"
#include "Internal.h"
#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {
namespace {

using os_internal::IsDotName;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A byte that may start a two-byte CP932 character. Names are compared under
// this rule in either code page: in UTF-8 it only makes a rare letter after a
// multi-byte character count exactly, so it can miss a match but never invent one.
bool MayLead(unsigned char byte) { return IsLeadByte(byte, CodePage::Cp932); }

// Letter case is ignored for ASCII letters only, and never for a byte that
// follows a possible lead byte: in CP932 that byte is the second half of a
// character, and may look like a letter.
bool SameIgnoringAsciiCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  bool afterLead = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (!afterLead) {
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    }
    if (x != y) return false;
    afterLead = MayLead(x);
  }
  return true;
}

// The name with the letter case of every ASCII letter turned over, stepping
// over two-byte characters as CP932 forms them.
Text FlipAsciiCase(const Text& name) {
  Text flipped = name;
  bool afterLead = false;
  for (char& c : flipped) {
    auto x = static_cast<unsigned char>(c);
    if (!afterLead) {
      if (x >= 'A' && x <= 'Z') c = static_cast<char>(x - 'A' + 'a');
      else if (x >= 'a' && x <= 'z') c = static_cast<char>(x - 'a' + 'A');
    }
    afterLead = !afterLead && MayLead(x);
  }
  return flipped;
}

}  // namespace

Result<std::uint32_t> Os::EntryAttributes(const Text& path, const Text& name, bool* regularFile) {
  mode_t mode = 0;
  const Result<std::uint32_t> attr = ReadAttributes(path, &mode);
  *regularFile = attr && S_ISREG(mode);
  if (attr) return attr;
  // A dangling link has no target to examine; it lists as the plain file it is.
  struct stat st;
  if (sys_.Lstat(path.c_str(), &st) != 0) return Failure{errno};
  return kAttrArchive | (IsDotName(name) ? kAttrHidden : 0);
}

Result<std::vector<DirEntry>> Os::ListDirectory(const Text& folder) {
  if (IsSmbPath(folder)) return smb_layer::ListDirectory(folder);
  DIR* opened = sys_.OpenDir(folder.c_str());
  if (opened == nullptr) return Failure{errno};
  DirHandle dir(sys_, opened);
  std::vector<DirEntry> entries;
  while (const struct dirent* e = dir.Next()) {
    if (IsDotOrDotDot(e->d_name)) continue;
    Text name = e->d_name;
    bool regularFile = false;
    const Result<std::uint32_t> attr = EntryAttributes(ChildPath(folder, name), name, &regularFile);
    if (!attr) continue;  // gone since the folder was read
    entries.push_back(DirEntry{std::move(name), *attr, regularFile});
  }
  if (dir.Error() != 0) return Failure{dir.Error()};
  return entries;
}

Result<std::vector<Text>> Os::ListNames(const Text& folder) {
  if (IsSmbPath(folder)) {
    Result<std::vector<DirEntry>> entries = smb_layer::ListDirectory(folder);
    if (!entries) return Failure{entries.Error()};
    std::vector<Text> names;
    names.reserve(entries->size());
    for (DirEntry& e : *entries) names.push_back(std::move(e.name));
    return names;
  }
  DIR* opened = sys_.OpenDir(folder.c_str());
  if (opened == nullptr) return Failure{errno};
  DirHandle dir(sys_, opened);
  std::vector<Text> names;
  while (const struct dirent* e = dir.Next()) {
    if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
  }
  if (dir.Error() != 0) return Failure{dir.Error()};
  return names;
}

Result<DirEntry> Os::FindEntry(const Text& path) {
  if (IsSmbPath(path)) return smb_layer::FindEntry(path);
  const Text name = LastElement(path);
  if (name.empty() || name == "." || name == "..") return Failure{EINVAL};
  struct stat st;
  if (sys_.Lstat(path.c_str(), &st) != 0) return Failure{errno};
  // Only a folder that answers to the name in other letter case can store it
  // in another spelling; one more lstat tells, where listing the folder for
  // every path would make registering many files of a large folder quadratic.
  Text stored = name;
  const Text folder = ParentFolder(path);
  const Text flipped = FlipAsciiCase(name);
  struct stat other;
  const bool foldsCase = flipped != name && sys_.Lstat(ChildPath(folder, flipped).c_str(), &other) == 0 &&
                         other.st_dev == st.st_dev && other.st_ino == st.st_ino;
  if (foldsCase) {
    if (DirHandle dir(sys_, sys_.OpenDir(folder.c_str())); dir) {
      // The exact name wins; else the entry of the same file that differs only
      // in letter case is the one the file system found.
      std::optional<Text> caseMatch;
      while (const struct dirent* e = dir.Next()) {
        if (name == e->d_name) {
          caseMatch.reset();
          break;
        }
        if (!caseMatch && e->d_ino == st.st_ino && SameIgnoringAsciiCase(name, e->d_name)) {
          caseMatch = Text(e->d_name);
        }
      }
      if (caseMatch) stored = *caseMatch;
    }
  }
  bool regularFile = false;
  Result<std::uint32_t> attr = EntryAttributes(path, stored, &regularFile);
  if (!attr) return Failure{attr.Error()};
  return DirEntry{stored, *attr, regularFile};
}

Result<Text> Os::GetCurrentDirectory() {
  // No fixed limit: the buffer grows until the whole path fits.
  std::string buf(256, '\0');
  for (;;) {
    if (sys_.Getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(buf.find('\0'));
      return buf;
    }
    if (const int e = errno; e != ERANGE) return Failure{e};
    buf.assign(buf.size() * 2, '\0');
  }
}

Status Os::SetCurrentDirectory(const Text& path) {
  if (IsSmbPath(path)) return Failure{ENOTSUP};  // a share is no place for the current folder
  if (sys_.Chdir(path.c_str()) != 0) return Failure{errno};
  return Status();
}

Status Os::DeleteFile(const Text& path) {
  if (IsSmbPath(path)) return smb_layer::DeleteFile(path);
  if (sys_.Unlink(path.c_str()) != 0) return Failure{errno};
  return Status();
}

Status Os::CreateDirectory(const Text& path) { return CreateDirectory(path, 0777); }

Status Os::CreateDirectory(const Text& path, mode_t mode) {
  if (IsSmbPath(path)) return smb_layer::CreateDirectory(path);
  if (sys_.Mkdir(path.c_str(), mode) != 0) return Failure{errno};
  return Status();
}

Result<std::size_t> Os::LongestName(const Text& folder) {
  if (IsSmbPath(folder)) return std::size_t{255};
  const int raw = sys_.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (raw < 0) return Failure{errno};
  const Fd fd(sys_, raw);
  struct statfs fs;
  if (sys_.Fstatfs(fd.Get(), &fs) != 0) return Failure{errno};
  return static_cast<std::size_t>(fs.f_namelen);
}

}  // namespace namoru
