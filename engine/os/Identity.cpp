// Which file a path names, and where a link points.

#include <vector>

#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {
namespace {

std::int64_t Nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.lastWriteNs = Nanoseconds(st.st_mtim);
  id.statusChangeNs = Nanoseconds(st.st_ctim);
  return id;
}

}  // namespace

Result<FileIdentity> Os::Identify(const Text& path) {
  if (IsSmbPath(path)) return smb_layer::Identify(path);
  struct stat st;
  if (sys_.Stat(path.c_str(), &st) != 0) return Failure{errno};
  return IdentityOf(st);
}

Result<FileIdentity> Os::Identify(const Fd& fd) {
  if (SmbBackend::IsHandle(fd.Get())) return smb_layer::Identify(fd);
  struct stat st;
  if (sys_.Fstat(fd.Get(), &st) != 0) return Failure{errno};
  return IdentityOf(st);
}

Result<Text> Os::ReadLink(const Text& path) {
  if (IsSmbPath(path)) return Failure{EINVAL};  // a share has no links to read
  // The buffer grows until the target fits with room to spare (readlink does
  // not say when it cut one short).
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = sys_.ReadLink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return Failure{errno};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return Text(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<Text> Os::ProgramPath() { return ReadLink("/proc/self/exe"); }

}  // namespace namoru
