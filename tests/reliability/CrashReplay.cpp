/*
 * Turns a recorded run and a crash state back into real files, and reads and compares such
 * folders. Replayer::Build makes the starting files anew, repeats the calls that reached the disk,
 * and writes the contents of the files the run created last of all. That order is needed because
 * the journal names files by inode and status-change time, which in the copy are known only when
 * the other calls are done; MapJournal then puts the copy's values in place of the recorded ones.
 * MakeFolder and ReadFolder are the two directions between a FolderImage and a folder.
 */
#include "tests/reliability/CrashReplay.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "engine/UnixStamp.h"
#include "engine/journal/JournalFormat.h"
#include "tests/support/TempFolder.h"

namespace namoru::crash {
namespace {

// Reads errno, so it has to be called before any other system call can change it.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The calls whose resulting status-change time Build looks up in the record when it matches a
// copied file with its recorded one.
bool ChangesStatus(CallKind k) {
  return k == CallKind::Rename || k == CallKind::SetXattr || k == CallKind::RemoveXattr || k == CallKind::Chmod ||
         k == CallKind::SetTimes;
}

// The mode is printed in octal and the stream set back to decimal for the times. The attribute is
// shown as two hex digits a byte, since it is binary.
std::string Show(const FileImage& f) {
  std::ostringstream s;
  s << f.content.size() << " bytes, mode 0" << std::oct << f.mode << std::dec << ", atime " << f.lastAccessNs
    << ", mtime " << f.lastWriteNs << ", DOSATTRIB ";
  if (!f.dosAttrib) {
    s << "none";
  } else {
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : *f.dosAttrib) s << hex[c >> 4] << hex[c & 15];
  }
  return s.str();
}

}  // namespace

// A folder that cannot be opened gives an empty image, which DescribeDifference then reports as
// every wanted file missing.
FolderImage ReadFolder(const std::string& dir) {
  FolderImage image;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return image;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    FileImage f;
    f.mode = st.st_mode & 07777;
    f.lastAccessNs = Nanoseconds(st.st_atim);
    f.lastWriteNs = Nanoseconds(st.st_mtim);
    char value[1024];
    const ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    // A value of length 0 is kept as an empty string, which compares as different from having no
    // attribute.
    if (n >= 0) f.dosAttrib = std::string(value, static_cast<std::size_t>(n));
    if (S_ISREG(st.st_mode)) {
      // O_NOATIME keeps this reading from moving the access time: Check reads the folder before
      // the undo and again after it, and the access time is part of the comparison.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
      if (fd >= 0) {
        char buf[4096];
        ssize_t got;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) f.content.append(buf, static_cast<std::size_t>(got));
        ::close(fd);
      }
    } else {
      // Stands in for the content, so that a link or folder under a file's name shows up as a
      // difference.
      f.content = "(not a regular file)";
    }
    image.emplace(name, std::move(f));
  }
  ::closedir(d);
  return image;
}

std::string DescribeDifference(const FolderImage& want, const FolderImage& got) {
  std::ostringstream s;
  for (const auto& [name, f] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      s << "  missing: " << name << " (" << Show(f) << ")\n";
    } else if (!(it->second == f)) {
      s << "  differs: " << name << "\n    want " << Show(f) << "\n    got  " << Show(it->second) << "\n";
    }
  }
  // The second pass finds the names the first cannot see, those in got alone, such as a temporary
  // file left behind.
  for (const auto& [name, f] : got) {
    if (want.count(name) == 0) s << "  extra:   " << name << " (" << Show(f) << ")\n";
  }
  return s.str();
}

std::map<std::string, Placed> MakeFolder(const std::string& dir, const FolderImage& image) {
  std::map<std::string, Placed> placed;
  ::mkdir(dir.c_str(), 0755);
  for (const auto& [name, f] : image) {
    const std::string path = dir + "/" + name;
    // Opened with 0600 whatever the image says, as the steps below still have to write to it;
    // O_EXCL refuses a name that is already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A file that could not be made is left out of the result; Build notices it by the smaller
    // count.
    if (fd < 0) continue;
    std::size_t done = 0;
    while (done < f.content.size()) {
      const ssize_t n = ::write(fd, f.content.data() + done, f.content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Set before the mode: on a file of mode 0444 an ordinary user may not set a user attribute,
    // even through a descriptor open for writing.
    if (f.dosAttrib) ::fsetxattr(fd, "user.DOSATTRIB", f.dosAttrib->data(), f.dosAttrib->size(), 0);
    ::fchmod(fd, f.mode);
    // The times come after the content, because writing moves the last-write time. futimens takes
    // the access time first.
    const UnixStamp times[2] = {UnixTimeOf(f.lastAccessNs), UnixTimeOf(f.lastWriteNs)};
    ::futimens(fd, times);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    // Read after the last change, so the status-change time is the one the file keeps until the
    // run touches it.
    placed[name] = Placed{st.st_ino, Nanoseconds(st.st_ctim)};
  }
  return placed;
}

std::string MapJournal(const std::string& bytes, const std::map<ino_t, ino_t>& inodes,
                       const std::map<std::pair<ino_t, std::int64_t>, std::int64_t>& statusChanges,
                       std::size_t* mapped) {
  if (mapped) *mapped = 0;
  // A journal cut within its header holds no whole record to map.
  if (bytes.size() < kJournalHeaderSize) return bytes;
  std::string out = bytes.substr(0, kJournalHeaderSize);
  std::size_t pos = kJournalHeaderSize;
  auto mapIdentity = [&](FileIdentity& id) {
    // Looked up before the inode is replaced, since the key is made of the recorded inode and
    // time. A pair that is not in the map keeps its recorded time.
    if (const auto c = statusChanges.find({id.inode, id.statusChangeNs}); c != statusChanges.end()) {
      id.statusChangeNs = c->second;
    }
    if (const auto i = inodes.find(id.inode); i != inodes.end()) id.inode = i->second;
  };
  while (const std::optional<std::size_t> length = JournalRecordLength(bytes, pos)) {
    const std::string whole = bytes.substr(pos, *length);
    // A record is one byte of kind, four of payload length, the payload and four more bytes. With
    // a length of 29 the payload is the 20 bytes from pos + 5.
    std::optional<JournalRecord> record =
        DecodeJournalPayload(bytes[pos], std::string_view(bytes).substr(pos + 5, *length - 9));
    // The record must encode back to the very same bytes. Otherwise rewriting could mend a damaged
    // record, and the undo would be tested on a better journal than the crash left.
    if (!record || EncodeJournalRecord(*record) != whole) break;
    if (auto* intent = std::get_if<Intent>(&*record); intent && intent->before) mapIdentity(intent->before->identity);
    if (auto* outcome = std::get_if<Outcome>(&*record); outcome && outcome->after) mapIdentity(*outcome->after);
    out += EncodeJournalRecord(*record);
    if (mapped) ++*mapped;
    pos += whole.size();
  }
  // The torn or undecodable rest is copied as it is, so the undo meets the same tail.
  out += bytes.substr(pos);
  return out;
}

// calls is held by reference and must outlive the Replayer.
Replayer::Replayer(std::string dir, std::string stateDir, FolderImage image, const std::vector<Call>& calls,
                   std::map<std::string, Placed> start)
    : dir_(std::move(dir)), stateDir_(std::move(stateDir)), image_(std::move(image)), calls_(calls),
      start_(std::move(start)) {
  std::set<ino_t> ours;
  for (const auto& [name, p] : start_) ours.insert(p.inode);
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const Call& c = calls_[i];
    // Calls on other inodes, such as the journal's own, are passed over. The indices are added in
    // ascending order, which Build relies on when it looks for a prefix.
    if (c.Succeeded() && ChangesStatus(c.kind) && ours.count(c.inode) != 0) statusCalls_[c.inode].push_back(i);
  }
}

std::string Replayer::Build(const CrashState& state) {
  test::RemoveTempFolder(dir_);
  test::RemoveTempFolder(stateDir_);
  if (::mkdir(stateDir_.c_str(), 0700) != 0) return Errno("mkdir " + stateDir_);
  const std::map<std::string, Placed> now = MakeFolder(dir_, image_);
  if (now.size() != image_.size()) return "the starting folder could not be made again";

  // Where each file of the record is in the copy (by its recorded inode), and the data of files written.
  std::map<ino_t, std::string> pathOf;
  for (const auto& [name, p] : start_) pathOf[p.inode] = dir_ + "/" + name;
  std::map<ino_t, std::string> data;
  std::map<ino_t, mode_t> createdMode;
  // No value means an inode the replay has not met; an empty path means a file that lost its name
  // to a rename or an unlink. The callers treat both as a failure to build the state.
  auto where = [&](const Call& c) -> std::optional<std::string> {
    const auto it = pathOf.find(c.inode);
    if (it == pathOf.end()) return std::nullopt;
    return it->second;
  };
  // The indices are sorted, so the calls are made in their recorded order.
  for (const std::size_t i : state.reached) {
    const Call& c = calls_[i];
    if (!c.Succeeded()) continue;
    switch (c.kind) {
      case CallKind::Create: {
        const int fd = ::open(c.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, c.mode & 07777);
        if (fd < 0) return Errno("create " + c.path);
        ::close(fd);
        pathOf[c.inode] = c.path;
        createdMode[c.inode] = c.mode & 07777;
        // Makes an empty entry, so a file whose writes were all lost is still handled by the last
        // loop and ends up with no bytes.
        data[c.inode];
        break;
      }
      case CallKind::Write: {
        // Collected in memory and not written yet, because the journal's bytes are mapped as a
        // whole further down.
        std::string& d = data[c.inode];
        std::string bytes = c.bytes;
        // For a write of 30 bytes with kept = 10, zeros leaves 10 bytes and 20 zero bytes, and a
        // cut leaves 10 bytes alone.
        if (state.tear && state.tear->call == i) {
          if (state.tear->zeros) {
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(state.tear->kept), bytes.end(), '\0');
          } else {
            bytes.resize(state.tear->kept);
          }
        }
        if (d.size() < c.offset + bytes.size()) d.resize(c.offset + bytes.size(), '\0');
        std::copy(bytes.begin(), bytes.end(), d.begin() + static_cast<std::ptrdiff_t>(c.offset));
        break;
      }
      case CallKind::Truncate:
        data[c.inode].resize(c.offset, '\0');
        break;
      case CallKind::Rename: {
        const int rc = ::renameat2(AT_FDCWD, c.path.c_str(), AT_FDCWD, c.to.c_str(), c.noReplace ? RENAME_NOREPLACE : 0);
        if (rc != 0) return Errno("rename " + c.path + " -> " + c.to);
        // This loop must come first: after the next one the moved file also has the path c.to and
        // would be cleared with the replaced one.
        for (auto& [inode, path] : pathOf) {
          if (path == c.to) path.clear();  // replaced
        }
        for (auto& [inode, path] : pathOf) {
          if (path == c.path) path = c.to;
        }
        break;
      }
      case CallKind::Link:
        if (::link(c.to.c_str(), c.path.c_str()) != 0) return Errno("link " + c.to + " " + c.path);
        break;
      case CallKind::Unlink:
        if (::unlink(c.path.c_str()) != 0) return Errno("unlink " + c.path);
        for (auto& [inode, path] : pathOf) {
          if (path == c.path) path.clear();
        }
        break;
      case CallKind::Mkdir:
        // The state folder was already made above, so finding it there is no failure.
        if (::mkdir(c.path.c_str(), c.mode) != 0 && errno != EEXIST) return Errno("mkdir " + c.path);
        break;
      case CallKind::SetXattr: {
        const std::optional<std::string> p = where(c);
        if (!p || p->empty()) return "setxattr: the file of inode " + std::to_string(c.inode) + " is not there";
        if (::lsetxattr(p->c_str(), c.name.c_str(), c.bytes.data(), c.bytes.size(), 0) != 0) return Errno("setxattr " + *p);
        break;
      }
      case CallKind::RemoveXattr: {
        const std::optional<std::string> p = where(c);
        if (!p || p->empty()) return "removexattr: the file is not there";
        // ENODATA is accepted, as the call that set the attribute may be among those that did not
        // reach the disk.
        if (::lremovexattr(p->c_str(), c.name.c_str()) != 0 && errno != ENODATA) return Errno("removexattr " + *p);
        break;
      }
      case CallKind::Chmod: {
        const std::optional<std::string> p = where(c);
        if (!p || p->empty()) return "chmod: the file is not there";
        if (::chmod(p->c_str(), c.mode) != 0) return Errno("chmod " + *p);
        break;
      }
      case CallKind::SetTimes: {
        const std::optional<std::string> p = where(c);
        if (!p || p->empty()) return "utimens: the file is not there";
        if (::utimensat(AT_FDCWD, p->c_str(), c.times, AT_SYMLINK_NOFOLLOW) != 0) return Errno("utimens " + *p);
        break;
      }
      case CallKind::SyncData:
      case CallKind::Sync:
      case CallKind::SyncAll:
        break;
    }
  }

  // The copy's names for the recorded files.
  std::map<ino_t, ino_t> inodes;
  std::map<std::pair<ino_t, std::int64_t>, std::int64_t> statusChanges;
  std::set<std::size_t> reached(state.reached.begin(), state.reached.end());
  for (const auto& [name, p] : start_) {
    const std::string& path = pathOf[p.inode];
    struct stat st {};
    // A file with no name left in the copy is not mapped; the journal keeps its recorded identity.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) continue;
    inodes[p.inode] = st.st_ino;
    // The copy holds the recorded file's state after its first j status changes
    // exactly when those, and no later one, reached the disk.
    const std::vector<std::size_t>& own = statusCalls_[p.inode];
    // With own = {4, 7, 9} and calls 4 and 7 reached, j is 2 and the recorded time is the one
    // after call 7. With 4 and 9 reached, j is 1 but 9 came through without 7, a state the
    // recorded file never had, so no time is mapped.
    std::size_t j = 0;
    while (j < own.size() && reached.count(own[j]) != 0) ++j;
    bool exact = true;
    for (std::size_t k = j; k < own.size(); ++k) exact = exact && reached.count(own[k]) == 0;
    if (!exact) continue;
    const std::int64_t recorded = j == 0 ? p.statusChangeNs : calls_[own[j - 1]].statusChangeAfter;
    statusChanges[{p.inode, recorded}] = Nanoseconds(st.st_ctim);
  }
  // Runs after the status-change times are collected, since MapJournal needs both maps complete.
  for (const auto& [inode, bytes] : data) {
    const auto it = pathOf.find(inode);
    if (it == pathOf.end() || it->second.empty()) continue;  // its name never reached the disk
    const std::string mappedBytes = MapJournal(bytes, inodes, statusChanges);
    const int fd = ::open(it->second.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Errno("open " + it->second);
    std::size_t done = 0;
    while (done < mappedBytes.size()) {
      const ssize_t n = ::write(fd, mappedBytes.data() + done, mappedBytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  return std::string();
}

}  // namespace namoru::crash
