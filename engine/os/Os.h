#pragma once
// The operating-system layer: every file operation of the engine, the
// components, the windows and namoru-batch goes through this one door, and
// nothing else asks the system for them. The operations are written on top of
// the system calls of Sys (Sys.h), in files by concern: opening (Files.cpp),
// times (Times.cpp), attributes (Attributes.cpp), renaming (Rename.cpp),
// folders (Folders.cpp), identity and links (Identity.cpp), snapshots and
// restoring (Snapshot.cpp), the files the program writes itself (Writing.cpp),
// programs (Processes.cpp).
//
// A test installs a layer over a Sys whose chosen call fails (ScopedOs). The
// second file backend plugs in at this door as well: every path that begins
// with "smb://", and every descriptor of such a file, goes to the SMB backend
// (SmbBackend.h), which speaks SMB 2/3 to the server.
//
// Each operation gives back what it found, or the errno of the call that
// failed (Result, Status); one call leaves nothing behind that the next one
// depends on. The layer keeps three caches, all only to spare system calls and
// none able to change an answer: the devices known to keep no ntfs-3g words,
// the time-zone bias of the current second, and the limit on open descriptors.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../Attributes.h"
#include "../FileTime.h"
#include "../Text.h"
#include "FileSnapshot.h"
#include "Handles.h"
#include "Result.h"

namespace namoru {

class Sys;

struct DirEntry {
  Text name;           // as the directory stores it
  std::uint32_t attr;  // attribute word (kAttrDirectory for a folder)
  // A regular file, or a link to one: what a folder walk may register. A
  // FIFO, socket, device or dangling link is none.
  bool regularFile = false;
  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// ReadWrite opens to read a file that may also be written (checked as an open
// for writing would be; for the owner on a local disk's file system the
// permission bits and the immutable flags answer, elsewhere the kernel is
// asked): what a conversion keeps open from reading a file's times to writing
// them.
enum class Access { Read, Write, ReadWrite };

// Whether OpenToRead may wait: Yes opens as fopen does (a FIFO without a
// writer waits for one); No neither waits nor takes a terminal.
enum class Wait { Yes, No };

// The raw value of user.DOSATTRIB as a file had it, or why there was none:
// error 0 when it was there, ENODATA when the file had none, ENOTSUP when the
// file system keeps no user attributes, another errno when it could not be read.
struct StoredValue {
  int error = 0;
  std::string bytes;
};

// Creation, last access and last write, in UTC.
struct FileTimes {
  FileTime creation = 0;
  FileTime lastAccess = 0;
  FileTime lastWrite = 0;
  friend bool operator==(const FileTimes&, const FileTimes&) = default;
};

// What a look through an open descriptor found: the file's type and device,
// its times, and what the creation time came from. SetFileTimes takes it as
// the file's present state, so one look serves both reading and writing.
struct TimeState {
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  UnixStamp change{};  // the status-change time
  UnixStamp access{};
  UnixStamp write{};
  // user.DOSATTRIB's creation time, else the birth time, else the last write
  // (on ntfs-3g the volume's own creation time).
  FileTime creation = 0;
  std::optional<FileTime> nativeCreation;  // system.ntfs_crtime_be, where kept
  StoredValue stored;                      // user.DOSATTRIB as read
  uid_t owner = 0;
  // Immutable or append-only, or the file system does not say.
  bool mayBeLocked = true;
  std::optional<std::uint64_t> mount;  // the mount's id, where the kernel gives it

  FileTimes Times() const;
};

// A regular file opened by OpenFile, with what its check after opening read.
struct OpenedFile {
  Fd fd;
  TimeState state;
};

// What a run knows of a file's attribute word without looking again: the type
// and permission bits and the stored user.DOSATTRIB as it read them, kept up to
// date with what the run itself wrote since.
struct KnownAttributes {
  mode_t mode = 0;
  StoredValue stored;
  // Where the times stored the new word along with the creation time: the
  // value with the creation time alone, which the file gets back when the
  // attribute step fails, so that a word reported unwritten is not left.
  std::optional<StoredValue> withoutWord;
};

// The attribute step that follows the times on the same kept file: the word
// it sets and the names the file has before and after the rename between them.
struct WordAhead {
  std::uint32_t attr = 0;
  const Text* oldPath = nullptr;
  const Text* newPath = nullptr;
};

class Os {
 public:
  // The operations over the given system calls, which must outlive the layer
  // and every program it starts.
  explicit Os(Sys& sys);
  Os(const Os&) = delete;
  Os& operator=(const Os&) = delete;

  // --- Opening (Files.cpp) ------------------------------------------------------

  // Opens an existing regular file; never blocks, never takes a terminal
  // (O_NONBLOCK | O_NOCTTY | O_CLOEXEC). A FIFO, socket, device or folder fails
  // (EISDIR for a folder, EINVAL for the others), also when one took the
  // name's place between the check and the open. The check after opening reads
  // the file's times, which the caller asks for next. checked: the status of
  // the path read right before (IsFolder's), which then serves as the check.
  Result<OpenedFile> OpenFile(const Text& path, Access access, const struct stat* checked = nullptr);
  // Opens a file to read its bytes as a stream (a list of paths, an undo
  // file): a pipe or a terminal is taken as it is (O_RDONLY | O_CLOEXEC; with
  // Wait::No also O_NONBLOCK | O_NOCTTY).
  Result<Fd> OpenToRead(const Text& path, Wait wait);
  // Creates a new file to write, never an existing one (O_EXCL: a file or a
  // link already there fails with EEXIST), with mode & ~umask.
  Result<Fd> CreateFile(const Text& path, mode_t mode);
  // How many files a run may keep open at once beside everything else the
  // process holds: half of what the soft limit on descriptors leaves after a
  // reserve. Read once.
  std::size_t DescriptorsToKeep();

  // --- Times (Times.cpp) --------------------------------------------------------

  // The times of an open file as they are now (OpenFile has read them once already).
  Result<TimeState> ReadTimeState(const Fd& fd);
  // Last access and last write by futimens; a creation time that differs from
  // the present one is stored first, in user.DOSATTRIB (on ntfs-3g in
  // system.ntfs_crtime_be), and where it cannot be stored the whole call fails
  // and changes nothing. A time of 0 leaves that time as it is. A time the file
  // system cannot hold (ext4 clamps to 1901..2446) fails the call (EOVERFLOW),
  // and the previous times and stored value are put back. present is the state
  // the file has now: what OpenFile or ReadTimeState read, not changed since;
  // where it has no stored value and one has appeared meanwhile, the call fails
  // with EEXIST and changes nothing.
  Status SetFileTimes(const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                      FileTime lastWrite);
  // SetFileTimes on a file kept open since OpenFile read its state, a while
  // ago: a change to the stored value made since is kept. Where the file had
  // none, a new creation time goes in only if it still has none (checked by
  // the write itself); else the value is read once more right before. known
  // takes the value the file holds afterwards. With
  // ahead (and known), a stored value that the attribute step would write
  // anew is written once, with the creation time and the word ahead together;
  // not where the rename makes a dot name of the file or takes it away, which
  // changes the word.
  Status SetKeptFileTimes(const Fd& fd, const TimeState& opened, FileTime creation, FileTime lastAccess,
                          FileTime lastWrite, KnownAttributes* known, const WordAhead* ahead = nullptr);
  // tm_gmtoff of the local time now, after tzset().
  std::int64_t LocalBiasSeconds();

  // --- Attributes (Attributes.cpp) ----------------------------------------------

  // The attribute word: read-only from the permission bits, hidden, system and
  // archive from user.DOSATTRIB (or archive for a file without it), hidden for a
  // name that begins with ".", directory for a folder, normal when none is set.
  // On ntfs-3g the whole word, read-only included, is the file's own
  // (system.ntfs_attrib_be): its permission bits are fixed there and chmod does
  // nothing.
  Result<std::uint32_t> ReadAttributes(const Text& path);
  // The same word, kAttrFailed when the path cannot be examined: the form the
  // records keep.
  std::uint32_t GetFileAttributes(const Text& path) { return ReadAttributes(path).value_or(kAttrFailed); }
  // Sets read-only (permission bits), hidden, system and archive exactly; leaves
  // the file alone where nothing differs. Without user extended attributes a write
  // that would change hidden, system or archive fails (ENOTSUP) and changes nothing.
  Status SetFileAttributes(const Text& path, std::uint32_t attr);
  // The same, and, when it succeeds, which file it left at path (from the
  // status it read first when it wrote nothing): what the journal's outcome
  // records, without another look.
  Status SetFileAttributes(const Text& path, std::uint32_t attr, std::optional<FileIdentity>* left);

  // SetFileAttributes on a file whose word the caller read already (known):
  // nothing is read again, and what needs writing goes through fd where one is
  // open (the file path names now), else by path. Either way the call ends with
  // one look at the file (fstat of fd, else stat of path), which fails the call
  // when it fails and otherwise gives left. known comes from KnownFrom.
  Status SetKnownFileAttributes(const Text& path, const Fd& fd, const KnownAttributes& known, std::uint32_t attr,
                                std::optional<FileIdentity>* left);
  // What a snapshot read of the word, where this layer can take it as known:
  // nothing on ntfs-3g or where the stored value could not be read.
  static std::optional<KnownAttributes> KnownFrom(const FileSnapshot& snapshot);

  // --- Renaming (Rename.cpp) ----------------------------------------------------

  // Renames; never replaces an existing target (renameat2 RENAME_NOREPLACE, with
  // link + unlink and check + rename as fallbacks; a letter-case change of the
  // same file goes through a unique temporary name in the same folder; two hard
  // links of one file are two files and are never collapsed). Fails without
  // touching anything when the last element of to is empty, "." or "..".
  Status MoveFile(const Text& from, const Text& to);
  // Renames onto to, replacing a file there (a link itself, not what it
  // points to): for a file of our own written beside its place. Local only.
  Status ReplaceFile(const Text& from, const Text& to);

  // --- Folders (Folders.cpp) ----------------------------------------------------

  // Every entry of a folder except "." and "..", in the order the directory gives
  // them, with its attribute word (as GetFileAttributes of the joined path would
  // give it, except that a dangling link reads as a file). Nothing when the
  // folder cannot be read to its end.
  Result<std::vector<DirEntry>> ListDirectory(const Text& folder);
  // The names of a folder's entries except "." and "..", in the order the
  // directory gives them; nothing else is looked at.
  Result<std::vector<Text>> ListNames(const Text& folder);
  // The entry that names path in its folder, as the folder stores it (on a
  // case-insensitive file system, in its stored letter case); nothing when it
  // does not exist or path is a root or ends in "." or "..". Letter case is
  // folded for ASCII letters only, never for the second byte of a CP932 character.
  Result<DirEntry> FindEntry(const Text& path);

  Result<Text> GetCurrentDirectory();  // no length limit
  Status SetCurrentDirectory(const Text& path);
  Status DeleteFile(const Text& path);       // unlink; not a folder
  Status CreateDirectory(const Text& path);  // mode 0777 & ~umask
  Status CreateDirectory(const Text& path, mode_t mode);  // mode & ~umask
  // The longest name, in bytes, that the file system of a folder takes
  // (fstatfs's f_namelen); 255 on a share, which SMB does not say.
  Result<std::size_t> LongestName(const Text& folder);

  // --- Identity and links (Identity.cpp) ----------------------------------------

  // The file a path names (links followed), or the file open at a descriptor.
  Result<FileIdentity> Identify(const Text& path);
  Result<FileIdentity> Identify(const Fd& fd);
  // Identify(path) that gives the status it read as well, for RestoreFile.
  Result<FileIdentity> Identify(const Text& path, struct stat* status);
  // Whether a path names a folder (links followed), by one stat. seen, when
  // given, takes that status (nothing for a path on a share), so that the look
  // that follows at once (OpenFile, Snapshot) need not read it again.
  Result<bool> IsFolder(const Text& path, std::optional<struct stat>* seen = nullptr);
  // The target of a symbolic link, however long.
  Result<Text> ReadLink(const Text& path);
  // The path of this program's own executable (/proc/self/exe).
  Result<Text> ProgramPath();

  // --- Snapshots and restoring (Snapshot.cpp) -----------------------------------

  // What a path names now (links followed): which file it is, and everything
  // of it that a run may change and an undo puts back. seen: the status of the
  // path read right before (IsFolder's), taken in place of a look of its own.
  Result<FileSnapshot> Snapshot(const Text& path, const struct stat* seen = nullptr);
  // The same, from what OpenFile read through the descriptor (on ntfs-3g the
  // volume's word is read through it as well).
  // Nothing for a file on a share, which is examined by its path.
  std::optional<FileSnapshot> Snapshot(const OpenedFile& file);
  // The attribute word of that file as ReadAttributes gives it, from what
  // Snapshot read; kAttrFailed when its stored value could not be read.
  std::uint32_t AttributesOf(const Text& path, const FileSnapshot& snapshot);
  // Puts back what a snapshot holds of the file at path, which must still be
  // the file of the snapshot (device and inode; ESTALE when another took the
  // name): user.DOSATTRIB byte for byte, or removed where the file had none;
  // on ntfs-3g its own attribute word and creation time; the permission bits
  // exactly; and, when times is set, the last-access and last-write times to
  // the nanosecond the file system keeps. Only what differs is written, and
  // write bits that storing a value needs are given back afterwards. On
  // ntfs-3g the times are written before the creation time (the other order
  // loses them there) and read back.
  struct Restored {
    Status attributes;  // the stored value, the ntfs-3g word, the permission bits
    Status times;
  };
  Restored RestoreFile(const Text& path, const FileSnapshot& snapshot, bool times);
  // The same on a file whose status the caller has just read, at path or at
  // the name it had right before it was renamed to path: no look of its own.
  Restored RestoreFile(const Text& path, const FileSnapshot& snapshot, bool times, const struct stat& present);

  // --- Files the program writes itself: the undo journal (Writing.cpp) -------------

  // Opens an existing regular file to add to its end (O_APPEND); never
  // blocks, never takes a terminal.
  Result<Fd> OpenToAppend(const Text& path);
  // Writes all of bytes, however many calls it takes. A failure (a full disk:
  // ENOSPC) may leave part of them in the file.
  Status WriteAll(const Fd& fd, std::string_view bytes);
  // Up to size bytes from the file's position: how many, 0 at its end.
  Result<std::size_t> ReadSome(const Fd& fd, char* buffer, std::size_t size);
  // Up to size bytes from offset, fewer only at the file's end; the
  // position is left as it is (pread), so a descriptor kept for other work
  // can serve. A file on a share is not read so (ENOTSUP).
  Result<std::size_t> ReadAt(const Fd& fd, void* buffer, std::size_t size, std::uint64_t offset);
  // Cuts the file to length bytes.
  Status TruncateFile(const Fd& fd, std::uint64_t length);
  // The file's data on the disk (fdatasync).
  Status SyncData(const Fd& fd);
  // The folder's entries on the disk (fsync of the folder), so that a new
  // name in it survives a power cut.
  Status SyncFolder(const Text& path);
  // Everything changed on the file system that holds the folder of path (the
  // names, times, modes and attributes of its files) on the disk (syncfs).
  // Nothing to do for a file on a share, whose server keeps its own.
  Status SyncFileSystemOf(const Text& path);

  // --- Programs (Processes.cpp) -------------------------------------------------

  // Starts the program at path as a separate process, no arguments, no shell;
  // does not wait. A detached thread reaps the child when it ends, so no zombie
  // stays behind and no SIGCHLD handling is asked of the caller; that thread
  // calls Sys::Waitpid, so the system calls beneath must outlive the program
  // (the real ones are never destroyed).
  Status StartProgram(const Text& path);

 private:
  // --- user.DOSATTRIB and the ntfs-3g words (Attributes.cpp)
  // By path (links followed) when fd < 0, else by descriptor.
  StoredValue ReadDosAttrib(const char* path, int fd);
  Status WriteDosAttrib(const char* path, int fd, const std::string& bytes);
  // Writes the value only where the file has none: EEXIST where it has one.
  Status CreateDosAttrib(int fd, const std::string& bytes);
  // Puts back the value a file had (removes it where it had none); a failure
  // here is not reported, the first one is.
  void RestoreDosAttrib(const char* path, int fd, const StoredValue& previous);
  // ntfs-3g keeps the attribute word and the creation time natively, big-endian
  // in system.ntfs_attrib_be and system.ntfs_crtime_be; nothing elsewhere.
  std::optional<std::uint32_t> ReadNativeAttrib(const char* path, dev_t dev);
  std::optional<FileTime> ReadNativeCreation(int fd, dev_t dev);
  Status WriteNativeCreation(int fd, FileTime creation);
  // SetFileTimes on ntfs-3g: the times first, then the creation time, and
  // both read back.
  Status SetNativeFileTimes(const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                            FileTime lastWrite);
  Status SetNativeAttributes(const char* path, const struct stat& st, std::uint32_t native, std::uint32_t attr,
                             bool* untouched);
  // SetFileAttributes on a file whose status is st; untouched is set when
  // nothing needed writing.
  Status WriteAttributes(const Text& path, const struct stat& st, std::uint32_t attr, bool* untouched);
  // The same on a file whose mode and stored value are given: through fd when
  // fd >= 0, else by path.
  // withoutWord: a value to put back should the call fail (KnownAttributes).
  Status WriteKnownAttributes(const Text& path, int fd, mode_t mode, const StoredValue& stored, std::uint32_t attr,
                              bool* untouched, const StoredValue* withoutWord = nullptr);
  // With stored: the stored value written, if any. With stored->ahead as
  // well (the word and whether the name is a dot name), a value that the
  // attribute step would write anew holds that word, and withoutWord is then
  // the value with the creation time alone.
  struct WordChangeAhead {
    std::uint32_t attr = 0;
    bool dotName = false;
  };
  struct StoredWrite {
    std::optional<WordChangeAhead> ahead;
    std::string written;
    std::optional<std::string> withoutWord;
  };
  Status SetFileTimes(const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                      FileTime lastWrite, StoredWrite* stored);
  bool MayHaveNative(dev_t dev) const;
  void NoteNativeAnswer(dev_t dev, int error);

  // --- Opening (Files.cpp)
  // Whether what the file's check read already shows that an open for
  // writing would be allowed, with no question to the kernel.
  bool OwnerMayWrite(const TimeState& state, const Fd& fd);

  // --- Renaming (Rename.cpp)
  Status RenameNoReplace(const char* from, const char* to);
  Status RenameThroughTemporary(const Text& from, const Text& to);
  // Whether folder holds an entry called exactly name; true when it cannot tell.
  bool FolderHoldsName(const Text& folder, const Text& name);

  // --- Folders (Folders.cpp)
  // The word of a listed entry, and whether it is a regular file.
  Result<std::uint32_t> EntryAttributes(const Text& path, const Text& name, bool* regularFile);
  Result<std::uint32_t> ReadAttributes(const Text& path, mode_t* mode);

  Sys& sys_;

  // Cache: devices that answered "not supported" to the ntfs-3g probe. Each
  // probe costs a system call per file, so such a device is not asked again
  // (anonymous devices excepted: their numbers come back for other mounts).
  std::vector<dev_t> devicesWithoutNative_;

  // Cache: the time-zone bias, asked for three times per file. Within one
  // second and one TZ setting it cannot differ, and each fresh reading costs
  // glibc a look at /etc/localtime.
  struct BiasReading {
    time_t second = -1;
    std::string tz;
    bool tzSet = false;
    std::int64_t bias = 0;
  };
  BiasReading bias_;

  std::optional<std::size_t> descriptorsToKeep_;

  // Cache: the effective user, and the mounts (by id) where the permission
  // bits alone decide writing (true) or not (false).
  std::optional<uid_t> effectiveUser_;
  std::vector<std::pair<std::uint64_t, bool>> bitsDecideWriting_;
};

// The system calls of the process: the real ones, never destroyed.
Sys& RealSys();

// The layer in force: the process-wide real one unless a test installed another.
Os& TheOs();

// Installs another layer for the lifetime of the object (tests): a given one,
// or one of its own over the given system calls.
class ScopedOs {
 public:
  explicit ScopedOs(Os& os);
  explicit ScopedOs(Sys& sys);
  ~ScopedOs();
  ScopedOs(const ScopedOs&) = delete;
  ScopedOs& operator=(const ScopedOs&) = delete;

 private:
  std::unique_ptr<Os> own_;
  Os* previous_;
};

}  // namespace namoru
