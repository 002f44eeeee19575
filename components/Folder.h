#pragma once
// TFolder: loads one folder into two sorted lists of bare names, files and
// subfolders, and offers find, delete, rename and make-folder operations that keep
// the lists in step with the disk. Failures come back as results (false, -1, an
// empty text); it never raises and never shows anything. All file system work
// goes through the engine's operating-system layer.

#include <QObject>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/Text.h"

namespace namoru {

enum eFolderStatus : std::uint8_t {
  eFStatusNop = 0,
  eFStatusOpen = 1,
  eFStatusClose = 2,
  eFStatusUpdate = 3,
};

class TFolder : public QObject {
  Q_OBJECT

 public:
  explicit TFolder(QObject* owner = nullptr);
  ~TFolder() override;

  bool Open();                     // the process's current directory
  bool Open(const Text& path);
  void Close();
  bool Update();

  // Appends to the lists without clearing them. Changes into the folder to
  // learn its absolute name and always changes back; a folder that cannot be
  // entered or read, or a present directory that cannot be read (no way back),
  // leaves nothing loaded.
  void Load();
  void Clear();

  Text Files(int index) const;
  Text Folders(int index) const;
  int FindFile(const Text& name);
  int FindFolder(const Text& name);
  bool DeleteFile(int index);
  // Deletes the listed kind of file (not hidden, system or a folder) whose
  // name matches: "*" any run of characters, "?" one character, other bytes as
  // they are, letter case included. A pattern holding "/" would reach outside
  // the loaded folder: it matches nothing. True when every match was deleted.
  bool DeleteFile(const Text& pattern);
  bool RenameFile(int index, const Text& newName);
  bool MakeFolder(const Text& name);

  eFolderStatus GetStatus();
  int GetFileNo() const;
  int GetFolderNo() const;
  Text GetFolderName() const;

  // Device and inode of the loaded folder, so a folder walk can keep a set of
  // the folders it has entered and never enter one twice (links that loop);
  // nothing when no folder is loaded or it can no longer be examined.
  std::optional<std::pair<dev_t, ino_t>> GetFolderId() const;

  // A valid name is not empty and holds none of " / : , ; * ? \ < > |
  static bool IsValidName(const Text& name);

 private:
  enum class Kind { File, Folder };

  int Find(Kind kind, const Text& name);
  bool DeleteSlot(int slot);
  Text Joined(const Text& name) const;

  // A slot whose text was released is empty (std::nullopt-like: an empty Text
  // never matches a look-up).
  eFolderStatus status_ = eFStatusNop;
  bool loaded_ = false;
  Text folderName_;
  std::vector<Text> files_;
  std::vector<Text> folders_;
};

}  // namespace namoru
