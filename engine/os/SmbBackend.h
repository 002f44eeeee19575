#pragma once
// The second file backend: files on Windows and Samba shares, spoken to over
// SMB 2/3 through libsmbclient, for every path that begins with "smb://". The
// operating-system layer hands such paths here; everything else stays local.
//
// What the server keeps is the truth: the attribute word is the server's own
// (read-only, hidden, system, archive), the creation time is the server's own,
// and nothing of the local ways of keeping them (permission bits,
// user.DOSATTRIB) is involved.
//
// Sign-in, per server and share, in this order: anonymous, guest, a Kerberos
// ticket when one exists, the credentials given to SetCredentials (namoru-batch's
// --smb-auth file), then the prompt (the window's sign-in dialog). A password
// lives only in this process's memory and is wiped when dropped.
//
// Nothing waits longer than the timeout (per request to the server); once a
// server has failed to answer, or its connection is gone, further operations on
// it fail at once for a while instead of waiting again.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../Text.h"
#include "../FileTime.h"
#include "Os.h"
#include "Result.h"
#include "SmbPath.h"
#include "Sys.h"

namespace namoru {

// A string that wipes its bytes when it goes away or changes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  Secret(const Secret& other) : value_(other.value_) {}
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      Wipe();
      value_ = other.value_;
    }
    return *this;
  }
  ~Secret() { Wipe(); }
  const std::string& Value() const { return value_; }
  bool Empty() const { return value_.empty(); }

 private:
  void Wipe();
  std::string value_;
};

struct SmbCredentials {
  std::string domain;  // UTF-8
  std::string user;
  Secret password;
};

// Reads credentials in smbclient's authentication-file format ("username = ",
// "password = ", "domain = " lines). Refused unless the file is a regular file
// owned by this user with no permission for group or others (mode 0600 or
// 0400). On failure, error says why (in the active code page).
std::optional<SmbCredentials> ReadSmbAuthFile(const Text& path, Text* error);

// What one entry of a share's folder holds.
struct SmbEntry {
  Text name;             // in the program's code page
  std::uint32_t attr = 0;  // the server's attribute word (kAttr... bits)
  std::uint64_t size = 0;
  std::uint64_t fileId = 0;  // the server's file id
  FileTime creation = 0, access = 0, write = 0, change = 0;  // UTC
};

// The identity of a file on a share (what an undo journal compares).
struct SmbIdentity {
  std::uint64_t device = 0;  // one number per server and share
  std::uint64_t fileId = 0;
  std::uint64_t size = 0;
  FileTime write = 0, change = 0;
};

class SmbBackend {
 public:
  // Descriptors of files on a share are numbers from here on, far above any
  // the kernel gives out, so the layer can tell them from its own.
  static constexpr int kHandleBase = 0x40000000;
  static bool IsHandle(int fd) { return fd >= kHandleBase; }

  static constexpr int kDefaultTimeoutMs = 15000;
  // How long a server that failed to answer is not asked again.
  static constexpr int kDownSeconds = 30;

  SmbBackend();
  ~SmbBackend();
  // A backend for another thread: connections of its own (a library context
  // serves one thread), the sign-in that worked here for each server and share
  // (nobody is asked again), and the folder listings shared with this one.
  std::unique_ptr<SmbBackend> ForAnotherThread() const;
  // Makes backend the one TheSmbBackend gives on the calling thread (nothing:
  // the process's again).
  static void UseOnThisThread(SmbBackend* backend);
  // Whether the share of path can be reached and signed in to now.
  bool Reach(const Text& path);
  SmbBackend(const SmbBackend&) = delete;
  SmbBackend& operator=(const SmbBackend&) = delete;

  // Credentials to offer after anonymous, guest and Kerberos sign-in failed.
  void SetCredentials(std::optional<SmbCredentials> credentials);
  // Asked (server, share, user from the path) when every other way failed; an
  // empty answer gives up. Asked again after a refused password, three times at most.
  using Prompt = std::function<std::optional<SmbCredentials>(const Text& server, const Text& share,
                                                             const Text& user)>;
  void SetPrompt(Prompt prompt);
  // Per request to the server; applies to connections made from now on.
  void SetTimeoutMs(int ms);
  // Forgets every connection (a later operation signs in again).
  void Disconnect();

  // The operations of the layer for smb:// paths (see Os for their contracts).
  int OpenFile(const Text& path);
  void CloseFile(int handle);
  // Up to size bytes of the file from offset on: fewer only at its end. The
  // file is open on the server only for the reading (a file held open would
  // stand in the way of its own rename).
  std::optional<std::size_t> ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset);
  // size: the file's size as it was known when it was opened.
  bool GetFileTimes(int handle, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite,
                    std::uint64_t* size = nullptr);
  // word: the attribute word to set in the same request (the attribute step
  // that follows then finds it set); nothing keeps the file's own.
  bool SetFileTimes(int handle, FileTime creation, FileTime lastAccess, FileTime lastWrite,
                    std::optional<std::uint32_t> word = std::nullopt);
  std::uint32_t GetFileAttributes(const Text& path);
  bool SetFileAttributes(const Text& path, std::uint32_t attr);
  bool MoveFile(const Text& from, const Text& to);
  std::optional<std::vector<DirEntry>> ListDirectory(const Text& folder);
  std::optional<DirEntry> FindEntry(const Text& path);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> FileId(const Text& path);
  std::optional<SmbIdentity> Identity(const Text& path);
  bool DeleteFile(const Text& path);
  bool CreateDirectory(const Text& path);

  // The file behind an open handle: its identity now.
  std::optional<SmbIdentity> Identity(int handle);
  // The system calls that close a handle of this backend: an Fd made over
  // them gives the handle back when it goes.
  Sys& HandleSys();

  // The full entries of a folder, as the server lists them.
  std::optional<std::vector<SmbEntry>> ListEntries(const Text& folder);

  int LastError() const { return lastError_; }

 private:
  struct Session;
  struct Handle;
  struct SignIn;
  // A file of a listing as it was last known to be (listed, or written by
  // this process), and when.
  struct Known {
    SmbEntry entry;
    std::chrono::steady_clock::time_point seen{};
    // A word this process's rename may have changed (the server may set the
    // archive bit): to be read before it is taken.
    bool wordUnsure = false;
  };
  struct Listing {
    std::vector<Known> files;
    std::uint64_t device = 0;  // the server's and share's number, as stat gives it
    std::chrono::steady_clock::time_point taken{};
    // The file of that name, letter case ignored; nothing where none is listed.
    Known* Find(const Text& name);
  };
  // What every backend of the process knows of folders: one listing serves
  // the planning and the changes of all its files, on any thread.
  struct Shared {
    std::mutex mutex;
    std::map<std::string, Listing> listings;  // by folder URL
    // Until when a share that failed to answer is not asked again, by share URL.
    std::map<std::string, std::chrono::steady_clock::time_point> down;
  };
  // How long what a listing or this process's own write said of a file is taken
  // as the file's state without asking the server again.
  static constexpr std::chrono::seconds kKnownFor{2};
  struct Stat {
    std::uint32_t attr = 0;
    bool directory = false;
    std::uint64_t size = 0, fileId = 0, device = 0;
    FileTime access = 0, write = 0, change = 0;
  };

  Session* SessionFor(const SmbLocation& loc);
  bool Connect(Session& s);
  bool Usable(Session& s);
  void NoteFailure(Session& s, int error);
  bool Live(Session& s);
  // One request over the session's connection, request(ctx) saying whether it
  // succeeded: false where the connection is gone already, or the request
  // failed (its error noted as the operation's).
  template <typename Request>
  bool Ask(Session& s, Request&& request);
  std::optional<Stat> StatPath(Session& s, const SmbLocation& loc);
  // The file's state as a listing or this process's own writes left it known,
  // lately enough; changeNeeded: only where its change time is known too.
  // unsure: set where the file is listed but its word must be read (and the
  // folder need not be listed again).
  // wordNeeded: false where the caller writes a word of its own.
  std::optional<Stat> KnownStat(const SmbLocation& loc, bool changeNeeded, bool* unsure = nullptr,
                                bool wordNeeded = true);
  // KnownStat, else the folder listed afresh (one listing for all its files)
  // where lookup allows, else asked of the server.
  std::optional<Stat> Look(Session& s, const SmbLocation& loc, bool changeNeeded, bool wordNeeded = true);
  std::optional<std::vector<SmbEntry>> List(Session& s, const SmbLocation& folder);
  // The listing kept of a folder, if any (shared_->mutex held).
  Listing* Cached(const SmbLocation& folder);
  // The creation time of a file whose present state stat gave, from the folder's
  // listing (kept while the file's change time and id stay as they were).
  std::optional<FileTime> Creation(Session& s, const SmbLocation& loc, const Stat& st);
  bool WriteDosAttr(Session& s, const SmbLocation& loc, std::uint32_t attr, FileTime creation,
                    FileTime access, FileTime write, FileTime change);
  bool RenameNoReplace(Session& s, const SmbLocation& from, const SmbLocation& to);
  // Keep the listing of a folder in step with this process's own writes.
  void NoteWrite(const SmbLocation& loc, const Stat& st, std::optional<FileTime> creation);
  void NoteRename(const SmbLocation& from, const SmbLocation& to);
  void FollowRename(const SmbLocation& from, const SmbLocation& to, const Text& toPath);
  bool Fail(int error);

  std::map<std::string, std::unique_ptr<Session>> sessions_;
  std::vector<std::unique_ptr<Handle>> handles_;
  std::optional<SmbCredentials> credentials_;
  Prompt prompt_;
  int timeoutMs_ = kDefaultTimeoutMs;
  int lastError_ = 0;
  std::shared_ptr<Shared> shared_;
  bool worker_ = false;  // made for another thread: signs in only as the first backend did
  // The sign-in that worked for each share (by share URL), for backends of other threads.
  std::map<std::string, std::shared_ptr<const SignIn>> signIns_;
  std::unique_ptr<Sys> handleSys_;
};

// The process's SMB backend.
SmbBackend& TheSmbBackend();

// The operations of the layer (Os.h) for smb:// paths and the descriptors of
// files on shares, over the process's backend, in the layer's own terms.
namespace smb_layer {
Result<OpenedFile> OpenFile(const Text& path);
Result<TimeState> ReadTimeState(const Fd& fd);
Result<std::size_t> ReadAt(const Fd& fd, void* buffer, std::size_t size, std::uint64_t offset);
Status SetFileTimes(const Fd& fd, FileTime creation, FileTime lastAccess, FileTime lastWrite,
                    std::optional<std::uint32_t> word = std::nullopt);
Result<std::uint32_t> ReadAttributes(const Text& path);
Status SetFileAttributes(const Text& path, std::uint32_t attr);
Status MoveFile(const Text& from, const Text& to);
Result<std::vector<DirEntry>> ListDirectory(const Text& folder);
Result<DirEntry> FindEntry(const Text& path);
Status DeleteFile(const Text& path);
Status CreateDirectory(const Text& path);
Result<FileIdentity> Identify(const Text& path);
Result<FileIdentity> Identify(const Fd& fd);
// The server's word and creation time stand where ntfs-3g's would.
Result<FileSnapshot> Snapshot(const Text& path);
std::uint32_t AttributesOf(const FileSnapshot& snapshot);
Os::Restored RestoreFile(const Text& path, const FileSnapshot& snapshot, bool times);
}  // namespace smb_layer

}  // namespace namoru
