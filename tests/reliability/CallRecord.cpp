/*
 * Runs file-changing calls through the Sys base class and appends what they did to an ordered list
 * of Call entries. The overrides gather what is only visible before the real call, such as a
 * write's offset or the inode about to be unlinked, then make the call and hand the entry to Note.
 * Note adds result, errno, inode and status-change time, stores the entry and tells the afterCall
 * hook. Descriptors are turned back into paths through the map that Open fills and Close empties.
 * Failed calls are recorded too, and the caller still gets the real result and errno.
 */
#include "tests/reliability/CallRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>

namespace namoru::crash {
namespace {

// Cuts the text at its last slash without asking the file system: "a.txt" gives ".", "/a" gives
// "/" and "/x/a" gives "/x". A trailing slash counts as the last one, so "/x/a/" gives "/x/a".
std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const char* KindName(CallKind kind) {
  switch (kind) {
    case CallKind::Create: return "create";
    case CallKind::Write: return "write";
    case CallKind::Truncate: return "truncate";
    case CallKind::SyncData: return "fdatasync";
    case CallKind::Sync: return "fsync";
    case CallKind::SyncAll: return "syncfs";
    case CallKind::Rename: return "rename";
    case CallKind::Link: return "link";
    case CallKind::Unlink: return "unlink";
    case CallKind::Mkdir: return "mkdir";
    case CallKind::SetXattr: return "setxattr";
    case CallKind::RemoveXattr: return "removexattr";
    case CallKind::Chmod: return "chmod";
    case CallKind::SetTimes: return "utimens";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind lacks a name.
  return "?";
}

std::string Call::Folder() const { return FolderOfPath(path); }

std::string Call::Describe() const {
  std::ostringstream s;
  s << KindName(kind) << ' ' << path;
  if (!to.empty()) s << " -> " << to;
  switch (kind) {
    case CallKind::Write: s << " @" << offset << " +" << bytes.size(); break;
    // A truncate keeps its new length in offset.
    case CallKind::Truncate: s << " to " << offset; break;
    case CallKind::SetXattr: s << ' ' << name << " (" << bytes.size() << " bytes)"; break;
    case CallKind::RemoveXattr: s << ' ' << name; break;
    // The stream goes back to decimal because the errno below is written to it as well.
    case CallKind::Chmod: s << " 0" << std::oct << mode << std::dec; break;
    case CallKind::SetTimes:
      s << " atime " << times[0].tv_sec << '.' << times[0].tv_nsec << " mtime " << times[1].tv_sec << '.'
        << times[1].tv_nsec;
      break;
    default: break;
  }
  if (!Succeeded()) s << " failed (errno " << error << ')';
  return s.str();
}

// Empty for a descriptor that did not come from Open. The path is the one used at opening, even if
// the file has been renamed since.
std::string RecordingSys::PathOf(int fd) const {
  const auto it = openPaths_.find(fd);
  return it == openPaths_.end() ? std::string() : it->second;
}

void RecordingSys::Note(Call call, long result, int fd, const std::string& statPath) {
  // Must come first: the stat calls below and the afterCall hook may overwrite errno, which is put
  // back at the end for the caller.
  const int error = errno;
  call.result = result;
  call.error = result < 0 ? error : 0;
  struct stat st {};
  const bool seen = fd >= 0 ? Sys::Fstat(fd, &st) == 0 : !statPath.empty() && Sys::Lstat(statPath.c_str(), &st) == 0;
  if (seen) {
    // An inode set by the caller wins. The time is taken only if the file found now is that same
    // one: after a rename of inode 12 that failed because the target exists as inode 40, the entry
    // keeps 12 and a time of 0.
    if (call.inode == 0) call.inode = st.st_ino;
    if (call.inode == st.st_ino) call.statusChangeAfter = Nanoseconds(st.st_ctim);
  }
  calls_.push_back(std::move(call));
  if (afterCall) afterCall(calls_.back());
  errno = error;
}

int RecordingSys::Open(const char* path, int flags, mode_t mode) {
  struct stat st {};
  // Checked before the open, since afterwards a new file and an old one look alike.
  const bool existed = Sys::Lstat(path, &st) == 0;
  const int fd = Sys::Open(path, flags, mode);
  if (fd >= 0) openPaths_[fd] = path;
  // Opening an existing file with O_CREAT creates nothing and is left out, while a failed creating
  // open is kept with its error.
  if ((flags & O_CREAT) != 0 && (!existed || fd < 0)) {
    Call c;
    c.kind = CallKind::Create;
    c.path = path;
    c.flags = flags;
    c.mode = mode;
    Note(std::move(c), fd, fd, std::string());
  }
  return fd;
}

int RecordingSys::Close(int fd) {
  // The system hands out closed numbers again, so a leftover entry could put a later descriptor's
  // calls under the wrong path.
  openPaths_.erase(fd);
  return Sys::Close(fd);
}

namespace {

// A call of kind, the fields of what it does filled in by fill.
Call CallOf(CallKind kind, const std::function<void(Call&)>& fill = {}) {
  Call c;
  c.kind = kind;
  // Calling an empty std::function would throw, and kinds such as fdatasync pass no fill.
  if (fill) fill(c);
  return c;
}

}  // namespace

// The call argument is complete before make runs, so values are copied ahead of the real call. The
// return type is deduced, so this definition has to stand above its uses.
template <typename MakeCall>
auto RecordingSys::OnFd(int fd, Call call, MakeCall&& make) {
  const auto result = make();
  call.path = PathOf(fd);
  Note(std::move(call), result, fd, std::string());
  return result;
}

template <typename MakeCall>
auto RecordingSys::OnPath(const char* path, Call call, MakeCall&& make) {
  const auto result = make();
  const int error = errno;
  call.path = path;
  struct stat st {};
  // Stat follows links but Note uses Lstat. For a symbolic link the entry therefore carries the
  // target's inode, and its status-change time stays 0 because the link's own inode differs.
  if (Sys::Stat(path, &st) == 0) call.inode = st.st_ino;
  errno = error;
  Note(std::move(call), result, -1, path);
  return result;
}

int RecordingSys::SetXattr(const char* path, const char* name, const void* buf, size_t size) {
  return OnPath(path,
                CallOf(CallKind::SetXattr,
                       [&](Call& c) {
                         c.bytes = std::string(static_cast<const char*>(buf), size);
                         c.name = name;
                       }),
                [&] { return Sys::SetXattr(path, name, buf, size); });
}

int RecordingSys::FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags) {
  return OnFd(fd,
              CallOf(CallKind::SetXattr,
                     [&](Call& c) {
                       c.bytes = std::string(static_cast<const char*>(buf), size);
                       c.name = name;
                       c.flags = flags;
                     }),
              [&] { return Sys::FsetXattr(fd, name, buf, size, flags); });
}

int RecordingSys::RemoveXattr(const char* path, const char* name) {
  return OnPath(path, CallOf(CallKind::RemoveXattr, [&](Call& c) { c.name = name; }),
                [&] { return Sys::RemoveXattr(path, name); });
}

int RecordingSys::FremoveXattr(int fd, const char* name) {
  return OnFd(fd, CallOf(CallKind::RemoveXattr, [&](Call& c) { c.name = name; }),
              [&] { return Sys::FremoveXattr(fd, name); });
}

ssize_t RecordingSys::Write(int fd, const void* buf, size_t size) {
  // Where the bytes go: the end for a file opened to append, else the offset.
  const int flags = ::fcntl(fd, F_GETFL);
  struct stat st {};
  // Read before the write, which moves the position. Appending 20 bytes to a 100-byte file is
  // noted as offset 100; a descriptor that cannot seek yields -1, noted as 0.
  off_t offset = ::lseek(fd, 0, SEEK_CUR);
  if (flags >= 0 && (flags & O_APPEND) != 0 && Sys::Fstat(fd, &st) == 0) offset = st.st_size;
  const ssize_t n = Sys::Write(fd, buf, size);
  Call c;
  c.kind = CallKind::Write;
  c.path = PathOf(fd);
  c.offset = static_cast<std::uint64_t>(offset < 0 ? 0 : offset);
  // Only the part that was really written is kept, so a short write of 5 out of 8 bytes records 5.
  if (n > 0) c.bytes.assign(static_cast<const char*>(buf), static_cast<std::size_t>(n));
  Note(std::move(c), n, fd, std::string());
  return n;
}

int RecordingSys::Ftruncate(int fd, off_t length) {
  return OnFd(fd, CallOf(CallKind::Truncate, [&](Call& c) { c.offset = static_cast<std::uint64_t>(length); }),
              [&] { return Sys::Ftruncate(fd, length); });
}

int RecordingSys::Fdatasync(int fd) {
  return OnFd(fd, CallOf(CallKind::SyncData), [&] { return Sys::Fdatasync(fd); });
}

int RecordingSys::Fsync(int fd) {
  const int rc = Sys::Fsync(fd);
  Call c;
  c.kind = CallKind::Sync;
  c.path = PathOf(fd);
  struct stat st {};
  // Trailing slashes are dropped so that a folder opened as "/x/" is noted as "/x", the form
  // Folder() gives for "/x/a". The root stays "/".
  c.onFolder = Sys::Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  while (c.onFolder && c.path.size() > 1 && c.path.back() == '/') c.path.pop_back();
  Note(std::move(c), rc, fd, std::string());
  return rc;
}

int RecordingSys::SyncFs(int fd) {
  return OnFd(fd, CallOf(CallKind::SyncAll), [&] { return Sys::SyncFs(fd); });
}

int RecordingSys::Chmod(const char* path, mode_t mode) {
  return OnPath(path, CallOf(CallKind::Chmod, [&](Call& c) { c.mode = mode; }), [&] { return Sys::Chmod(path, mode); });
}

int RecordingSys::Fchmod(int fd, mode_t mode) {
  return OnFd(fd, CallOf(CallKind::Chmod, [&](Call& c) { c.mode = mode; }), [&] { return Sys::Fchmod(fd, mode); });
}

int RecordingSys::Futimens(int fd, const UnixStamp times[2]) {
  return OnFd(fd,
              CallOf(CallKind::SetTimes,
                     [&](Call& c) {
                       c.times[0] = times[0];
                       c.times[1] = times[1];
                     }),
              [&] { return Sys::Futimens(fd, times); });
}

int RecordingSys::Utimens(const char* path, const UnixStamp times[2]) {
  return OnPath(path,
                CallOf(CallKind::SetTimes,
                       [&](Call& c) {
                         c.times[0] = times[0];
                         c.times[1] = times[1];
                       }),
                [&] { return Sys::Utimens(path, times); });
}

int RecordingSys::RenameNoReplace(const char* from, const char* to) { return NoteRename(from, to, true); }
int RecordingSys::Rename(const char* from, const char* to) { return NoteRename(from, to, false); }

int RecordingSys::NoteRename(const char* from, const char* to, bool noReplace) {
  struct stat st {};
  // Taken before the rename, because afterwards the old name no longer leads to the file.
  const ino_t moved = Sys::Lstat(from, &st) == 0 ? st.st_ino : 0;
  const int rc = noReplace ? Sys::RenameNoReplace(from, to) : Sys::Rename(from, to);
  Call c;
  c.kind = CallKind::Rename;
  c.path = from;
  c.to = to;
  c.noReplace = noReplace;
  c.inode = moved;
  Note(std::move(c), rc, -1, to);
  return rc;
}

int RecordingSys::Link(const char* from, const char* to) {
  const int rc = Sys::Link(from, to);
  Call c;
  c.kind = CallKind::Link;
  // The new name goes into path, so Folder() yields the folder that gains the entry; the existing
  // name goes into to.
  c.path = to;
  c.to = from;
  Note(std::move(c), rc, -1, to);
  return rc;
}

int RecordingSys::Unlink(const char* path) {
  struct stat st {};
  // Once the name is gone its inode cannot be looked up. Note gets no path here, so the
  // status-change time stays 0.
  const ino_t gone = Sys::Lstat(path, &st) == 0 ? st.st_ino : 0;
  const int rc = Sys::Unlink(path);
  Call c;
  c.kind = CallKind::Unlink;
  c.path = path;
  c.inode = gone;
  Note(std::move(c), rc, -1, std::string());
  return rc;
}

int RecordingSys::Mkdir(const char* path, mode_t mode) {
  const int rc = Sys::Mkdir(path, mode);
  Call c;
  c.kind = CallKind::Mkdir;
  c.path = path;
  c.mode = mode;
  Note(std::move(c), rc, -1, path);
  return rc;
}

}  // namespace namoru::crash
