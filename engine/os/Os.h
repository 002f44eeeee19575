#pragma once
// The operating-system layer: every file operation of the engine, the
// components and the windows goes through here, and nothing else calls POSIX for
// them. Each operation is virtual, and so is each system call beneath them, so
// a test can make any single one fail on purpose on real files.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../Text.h"
#include "FileTime.h"

namespace namoru {

// The old platform's attribute bits.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kAttrFailed = 0xFFFFFFFF;

struct DirEntry {
  Text name;           // as the directory stores it
  std::uint32_t attr;  // attribute word (kAttrDirectory for a folder)
  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

enum class Access { Read, Write };

class SmbBackend;

class Os {
 public:
  virtual ~Os() = default;

  // --- Operations -------------------------------------------------------------

  // Opens an existing regular file; never blocks, never takes a terminal
  // (O_NONBLOCK | O_NOCTTY | O_CLOEXEC). A FIFO, socket, device or folder fails.
  // Returns a descriptor, or -1.
  virtual int OpenFile(const Text& path, Access access);
  virtual void CloseFile(int fd);

  // Creation (user.DOSATTRIB, else birth time, else last write), last access and
  // last write, in UTC.
  virtual bool GetFileTimes(int fd, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);
  // Last access and last write by futimens; a creation time that differs from the
  // present one is stored first, in user.DOSATTRIB (on ntfs-3g in
  // system.ntfs_crtime_be), and where it cannot be stored the whole call fails
  // and changes nothing. A time of 0 leaves that time as it is. A time the file
  // system cannot hold (ext4 clamps to 1901..2446) fails the call, and the
  // previous times and stored value are put back.
  virtual bool SetFileTimes(int fd, FileTime creation, FileTime lastAccess, FileTime lastWrite);

  // The attribute word: read-only from the permission bits, hidden, system and
  // archive from user.DOSATTRIB (or archive for a file without it), hidden for a
  // name that begins with ".", directory for a folder, normal when none is set.
  // On ntfs-3g the whole word, read-only included, is the file's own
  // (system.ntfs_attrib_be): its permission bits are fixed there and chmod does
  // nothing. kAttrFailed when the path cannot be examined.
  virtual std::uint32_t GetFileAttributes(const Text& path);
  // Sets read-only (permission bits), hidden, system and archive exactly; leaves
  // the file alone where nothing differs. Without user extended attributes a write
  // that would change hidden, system or archive fails and changes nothing.
  virtual bool SetFileAttributes(const Text& path, std::uint32_t attr);

  // Renames; never replaces an existing target (renameat2 RENAME_NOREPLACE, with
  // link + unlink and check + rename as fallbacks; a letter-case change of the
  // same file goes through a unique temporary name in the same folder; two hard
  // links of one file are two files and are never collapsed). Fails without
  // touching anything when the last element of to is empty, "." or "..".
  virtual bool MoveFile(const Text& from, const Text& to);

  // Every entry of a folder except "." and "..", in the order the directory gives
  // them, with its attribute word (as GetFileAttributes of the joined path would
  // give it, except that a dangling link reads as a file). Nothing when the
  // folder cannot be read.
  virtual std::optional<std::vector<DirEntry>> ListDirectory(const Text& folder);
  // The entry that names path in its folder, as the folder stores it (on a
  // case-insensitive file system, in its stored letter case); nothing when it
  // does not exist or path is a root or ends in "." or "..". Letter case is
  // folded for ASCII letters only, never for the second byte of a CP932 character.
  virtual std::optional<DirEntry> FindEntry(const Text& path);

  // Device and inode of the file or folder a path names (links followed), so a
  // folder walk can tell a folder it has already entered.
  virtual std::optional<std::pair<dev_t, ino_t>> FileId(const Text& path);

  virtual std::optional<Text> GetCurrentDirectory();  // no length limit
  virtual bool SetCurrentDirectory(const Text& path);
  virtual bool DeleteFile(const Text& path);       // unlink; not a folder
  virtual bool CreateDirectory(const Text& path);  // mode 0777 & ~umask

  // Starts the program at path as a separate process, no arguments, no shell;
  // does not wait. A detached thread reaps the child when it ends, so no zombie
  // stays behind and no SIGCHLD handling is asked of the caller; that thread
  // calls SysWaitpid, so a layer that starts a program must outlive it (the
  // real one is never destroyed).
  virtual bool StartProgram(const Text& path);

  // tm_gmtoff of localtime_r(time(nullptr)) after tzset().
  virtual std::int64_t LocalBiasSeconds();

  // errno of the last failed operation, for diagnostics.
  int LastError() const { return lastError_; }

 protected:
  // --- System calls beneath the operations; override one to inject a failure.
  // Each returns what the system call returns and leaves errno as it does.
  virtual int SysOpen(const char* path, int flags, mode_t mode);
  virtual int SysClose(int fd);
  virtual int SysStat(const char* path, struct stat* st);   // follows links
  virtual int SysLstat(const char* path, struct stat* st);
  virtual int SysFstat(int fd, struct stat* st);
  // statx of an open file (AT_EMPTY_PATH): its times, birth time included
  // where the file system keeps one (STATX_BTIME in stx_mask).
  virtual int SysStatx(int fd, unsigned int mask, struct statx* stx);
  virtual ssize_t SysGetXattr(const char* path, const char* name, void* buf, size_t size);
  virtual ssize_t SysFgetXattr(int fd, const char* name, void* buf, size_t size);
  virtual int SysSetXattr(const char* path, const char* name, const void* buf, size_t size);
  virtual int SysFsetXattr(int fd, const char* name, const void* buf, size_t size);
  virtual int SysChmod(const char* path, mode_t mode);
  virtual int SysFutimens(int fd, const timespec times[2]);
  virtual int SysRenameNoReplace(const char* from, const char* to);  // renameat2
  virtual int SysRename(const char* from, const char* to);
  virtual int SysLink(const char* from, const char* to);
  virtual int SysUnlink(const char* path);
  virtual int SysMkdir(const char* path, mode_t mode);
  virtual int SysChdir(const char* path);
  virtual int SysRemoveXattr(const char* path, const char* name);
  virtual int SysFremoveXattr(int fd, const char* name);
  virtual DIR* SysOpenDir(const char* path);
  virtual struct dirent* SysReadDir(DIR* dir);
  virtual int SysCloseDir(DIR* dir);
  virtual char* SysGetcwd(char* buf, size_t size);
  // posix_spawn of path with argv and the process's environment.
  virtual int SysSpawn(pid_t* pid, const char* path, char* const argv[]);
  virtual pid_t SysWaitpid(pid_t pid, int* status);  // blocking, retried on EINTR
  // The process's file-creation mask, read once without changing it.
  virtual mode_t SysGetUmask();

  int lastError_ = 0;

  // Paths that begin with "smb://" and the descriptors of such files go to the
  // SMB backend (SmbBackend.h); these pass its answer and its error on.
  SmbBackend& Smb();
  bool FromSmb(bool ok);

 private:
  // The raw value of user.DOSATTRIB, or why there is none: error 0 when it is
  // there, ENODATA when the file has none, ENOTSUP when the file system keeps no
  // user attributes, another errno when it could not be read.
  struct StoredValue {
    int error = 0;
    std::string bytes;
  };
  // By path (links followed) when fd < 0, else by descriptor.
  StoredValue ReadDosAttrib(const char* path, int fd);
  bool WriteDosAttrib(const char* path, int fd, const std::string& bytes);
  void RestoreDosAttrib(const char* path, int fd, const StoredValue& previous);
  // ntfs-3g keeps the attribute word and the creation time natively, big-endian
  // in system.ntfs_attrib_be and system.ntfs_crtime_be; nothing elsewhere.
  // Each probe costs a system call per file; a device that answered "not
  // supported" is not asked again (anonymous devices excepted: their numbers
  // come back for other mounts).
  std::optional<std::uint32_t> ReadNativeAttrib(const char* path, dev_t dev);
  std::optional<FileTime> ReadNativeCreation(int fd, dev_t dev);
  bool SetNativeAttributes(const char* path, const struct stat& st, std::uint32_t native, std::uint32_t attr);
  bool MayHaveNative(dev_t dev) const;
  void NoteNativeAnswer(dev_t dev, int error);

  // The file's times as GetFileTimes gives them, with what they came from.
  struct TimesRead {
    mode_t mode = 0;
    dev_t dev = 0;
    timespec access{};
    timespec write{};
    FileTime creation = 0;
    std::optional<FileTime> nativeCreation;
    StoredValue stored;
  };
  bool ReadTimes(int fd, TimesRead* out);
  // What OpenFile read of the file it just opened: its check that the file is
  // regular reads the times too, and the next GetFileTimes or SetFileTimes on
  // that descriptor takes them instead of asking the system again. Any other
  // open or close forgets them.
  struct OpenedTimes {
    int fd = -1;
    TimesRead times;
  };
  OpenedTimes opened_;
  bool TakeTimes(int fd, TimesRead* out);

  bool RenameNoReplace(const char* from, const char* to);
  bool RenameThroughTemporary(const Text& from, const Text& to);
  // Whether folder holds an entry called exactly name; true when it cannot tell.
  bool FolderHoldsName(const Text& folder, const Text& name);
  std::uint32_t EntryAttributes(const Text& path, const Text& name);

  std::vector<dev_t> devicesWithoutNative_;

  // The bias is asked for three times per file; within one second and one TZ
  // setting it cannot differ, and each fresh reading costs glibc a look at
  // /etc/localtime.
  struct BiasReading {
    time_t second = -1;
    std::string tz;
    bool tzSet = false;
    std::int64_t bias = 0;
  };
  BiasReading bias_;
};

// The layer in force: the process-wide real one unless a test installed another.
Os& TheOs();

// Installs another layer for the lifetime of the object (tests).
class ScopedOs {
 public:
  explicit ScopedOs(Os& os);
  ~ScopedOs();
  ScopedOs(const ScopedOs&) = delete;
  ScopedOs& operator=(const ScopedOs&) = delete;

 private:
  Os* previous_;
};

}  // namespace namoru
