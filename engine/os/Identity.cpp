// Which file a path names, and where a link points.

#include <vector>

#include "Internal.h"
#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {
namespace {

FileIdentity IdentityOf(const struct stat& st) { return os_internal::IdentityOfStat(st); }

}  // namespace

Result<FileIdentity> Os::Identify(const Text& path) {
  if (IsSmbPath(path)) return smb_layer::Identify(path);
  struct stat st;
  if (sys_.Stat(path.c_str(), &st) != 0) return Failure{errno};
  return IdentityOf(st);
}

Result<FileIdentity> Os::Identify(const Text& path, struct stat* status) {
  if (IsSmbPath(path)) {
    // A share's file has no local status: the look says nothing that
    // RestoreFile could take.
    *status = {};
    return smb_layer::Identify(path);
  }
  if (sys_.Stat(path.c_str(), status) != 0) return Failure{errno};
  return IdentityOf(*status);
}

Result<bool> Os::IsFolder(const Text& path, std::optional<struct stat>* seen) {
  if (seen) seen->reset();
  if (IsSmbPath(path)) {
    const Result<std::uint32_t> attr = smb_layer::ReadAttributes(path);
    if (!attr) return Failure{attr.Error()};
    return (*attr & kAttrDirectory) != 0;
  }
  struct stat st;
  if (sys_.Stat(path.c_str(), &st) != 0) return Failure{errno};
  if (seen) *seen = st;
  return S_ISDIR(st.st_mode);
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
