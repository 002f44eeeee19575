#include "components/Folder.h"

#include <algorithm>
#include <string_view>

#include "engine/Listing.h"
#include "engine/Path.h"
#include "engine/os/Os.h"

namespace namoru {

namespace {

// The wildcard match of a delete pattern, on bytes: "*" any run of characters,
// "?" exactly one character (a two-byte CP932 character counts as one), every
// other byte stands for itself, letter case included, as the file system
// compares names. "[" and "\" mean nothing of their own: names may hold them.
bool MatchesPattern(std::string_view pattern, std::string_view name, CodePage cp) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = kNone;  // pattern position after the last "*"
  std::size_t starN = 0;      // name position that "*" has reached so far
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t nameChar = CharLength(name, n, cp);
      if (pattern[p] == '?') {
        ++p;
        n += nameChar;
        continue;
      }
      const std::size_t patternChar = CharLength(pattern, p, cp);
      if (patternChar == nameChar && pattern.substr(p, patternChar) == name.substr(n, nameChar)) {
        p += patternChar;
        n += nameChar;
        continue;
      }
    }
    if (starP == kNone) return false;
    starN += CharLength(name, starN, cp);
    n = starN;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

TFolder::TFolder(QObject* owner) : QObject(owner) {}

TFolder::~TFolder() { Close(); }

bool TFolder::Open() {
  Clear();
  folderName_ = TheOs().GetCurrentDirectory().value_or(Text());
  Load();
  status_ = loaded_ ? eFStatusOpen : eFStatusClose;
  return loaded_;
}

bool TFolder::Open(const Text& path) {
  const Text passed = path;  // path may be our own folderName_ (Update)
  Clear();
  folderName_ = passed;
  Load();
  status_ = loaded_ ? eFStatusOpen : eFStatusClose;
  return loaded_;
}

void TFolder::Close() {
  Clear();
  status_ = eFStatusClose;
}

bool TFolder::Update() {
  const bool loaded = Open(folderName_);
  status_ = eFStatusUpdate;
  return loaded;
}

void TFolder::Load() {
  Os& os = TheOs();
  // chdir with an empty path is an error anyway; say so before touching anything.
  if (folderName_.empty()) {
    loaded_ = false;
    return;
  }
  // Without the present directory there would be no way back after changing into
  // the folder, and the whole process would be left somewhere else.
  const std::optional<Text> previous = os.GetCurrentDirectory();
  if (!previous || !os.SetCurrentDirectory(folderName_)) {
    loaded_ = false;
    return;
  }
  // The directory as the system reports it once we stand in it: a relative or
  // differently spelled name becomes its absolute form.
  const std::optional<Text> absolute = os.GetCurrentDirectory();
  os.SetCurrentDirectory(*previous);  // always back, whatever follows
  if (!absolute) {
    loaded_ = false;
    return;
  }

  // One listing serves both passes, so they see the same directory. A folder we
  // may enter but not read fails the open: an empty list would claim the folder
  // has no files.
  std::optional<FolderEntries> listed = ListFolderEntries(*absolute);
  if (!listed) {
    loaded_ = false;
    return;
  }
  folderName_ = *absolute;

  // Load appends: whatever the lists held stays, and the whole is sorted again.
  files_.insert(files_.end(), listed->files.begin(), listed->files.end());
  folders_.insert(folders_.end(), listed->folders.begin(), listed->folders.end());
  SortIgnoringCase(files_);
  SortIgnoringCase(folders_);
  loaded_ = true;
}

void TFolder::Clear() {
  files_.clear();
  folders_.clear();
  loaded_ = false;
}

Text TFolder::Files(int index) const {
  if (!loaded_ || index < 0 || index >= GetFileNo()) return Text();
  return files_[static_cast<std::size_t>(index)];
}

Text TFolder::Folders(int index) const {
  if (!loaded_ || index < 0 || index >= GetFolderNo()) return Text();
  return folders_[static_cast<std::size_t>(index)];
}

int TFolder::FindFile(const Text& name) { return Find(Kind::File, name); }

int TFolder::FindFolder(const Text& name) { return Find(Kind::Folder, name); }

int TFolder::Find(Kind kind, const Text& name) {
  if (!loaded_ || !IsValidName(name)) return -1;
  std::vector<Text>& list = kind == Kind::File ? files_ : folders_;
  // Exact, case-sensitive; an empty slot never equals a valid (non-empty) name.
  const auto listed = std::find(list.begin(), list.end(), name);

  const Text path = Joined(name);
  bool exists = false;
  if (kind == Kind::File) {
    // Hidden and system files count here, though the listing leaves them out.
    const Result<DirEntry> entry = TheOs().FindEntry(path);
    exists = entry && (entry->attr & kAttrDirectory) == 0;
  } else {
    const std::uint32_t attr = TheOs().GetFileAttributes(path);
    exists = attr != kAttrFailed && (attr & kAttrDirectory) != 0;
  }

  if (exists && listed != list.end()) return static_cast<int>(listed - list.begin());
  if (exists) {
    list.push_back(name);
    return static_cast<int>(list.size()) - 1;
  }
  // Gone behind our back: the slot stays, so every other index keeps its meaning.
  if (listed != list.end()) listed->clear();
  return -1;
}

bool TFolder::DeleteFile(int index) {
  if (!loaded_) return false;
  const int slot = FindFile(Files(index));
  return slot >= 0 && DeleteSlot(slot);
}

bool TFolder::DeleteSlot(int slot) {
  Text& name = files_[static_cast<std::size_t>(slot)];
  if (!TheOs().DeleteFile(Joined(name))) return false;
  name.clear();
  return true;
}

bool TFolder::DeleteFile(const Text& pattern) {
  if (!loaded_) return false;
  // A pattern that reaches into another folder would delete files this
  // component never listed; it matches nothing.
  if (pattern.find('/') != Text::npos) return false;
  // The same files the file pass lists: hidden and system files stay out.
  const std::optional<FolderEntries> listed = ListFolderEntries(folderName_);
  if (!listed) return false;

  const CodePage cp = ActiveCodePage();
  std::vector<Text> matches;
  for (const Text& name : listed->files) {
    if (MatchesPattern(pattern, name, cp)) matches.push_back(name);
  }
  if (matches.empty()) return false;

  std::size_t deleted = 0;
  for (const Text& name : matches) {
    // FindFile refuses a name it could not take (";" or ","): that file stays.
    const int slot = FindFile(name);
    if (slot >= 0 && DeleteSlot(slot)) ++deleted;
  }
  return deleted == matches.size();
}

bool TFolder::RenameFile(int index, const Text& newName) {
  if (!loaded_ || !IsValidName(newName)) return false;
  const int slot = FindFile(Files(index));
  if (slot < 0) return false;
  Text& name = files_[static_cast<std::size_t>(slot)];
  // MoveFile never replaces an existing target.
  if (!TheOs().MoveFile(Joined(name), Joined(newName))) return false;
  name = newName;  // same slot, not re-sorted
  return true;
}

bool TFolder::MakeFolder(const Text& name) {
  if (!loaded_ || !IsValidName(name)) return false;
  if (!TheOs().CreateDirectory(Joined(name))) return false;
  folders_.push_back(name);
  return true;
}

eFolderStatus TFolder::GetStatus() {
  const eFolderStatus reported = status_;
  // An update is reported once; then the status says what it left behind.
  if (status_ == eFStatusUpdate) status_ = loaded_ ? eFStatusOpen : eFStatusClose;
  return reported;
}

int TFolder::GetFileNo() const { return loaded_ ? static_cast<int>(files_.size()) : 0; }

int TFolder::GetFolderNo() const { return loaded_ ? static_cast<int>(folders_.size()) : 0; }

Text TFolder::GetFolderName() const { return loaded_ ? folderName_ : Text(); }

std::optional<std::pair<dev_t, ino_t>> TFolder::GetFolderId() const {
  if (!loaded_) return std::nullopt;
  const Result<FileIdentity> id = TheOs().Identify(folderName_);
  if (!id) return std::nullopt;
  return id->Key();
}

bool TFolder::IsValidName(const Text& name) {
  if (name.empty()) return false;
  constexpr std::string_view kRefused = "\"/:,;*?\\<>|";
  const CodePage cp = ActiveCodePage();
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t length = CharLength(name, pos, cp);
    // The second byte of a CP932 character may be 0x5C or 0x7C: it is part of
    // that character, not a "\" or a "|".
    if (length == 1 && kRefused.find(name[pos]) != std::string_view::npos) return false;
    pos += length;
  }
  return true;
}

Text TFolder::Joined(const Text& name) const { return JoinPath(folderName_, name); }

}  // namespace namoru
