#pragma once
// Shared by the operation files of the layer; not for use outside engine/os/.

#include <cerrno>
#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "../DosAttrib.h"
#include "../LittleEndian.h"
#include "../Text.h"
#include "FileSnapshot.h"

namespace namoru::os_internal {

inline constexpr const char* kNativeAttribName = "system.ntfs_attrib_be";
inline constexpr const char* kNativeCreationName = "system.ntfs_crtime_be";

// Which file a status names, in the form the layer gives it.
inline FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.lastWriteNs = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  id.statusChangeNs = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  return id;
}

inline bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// A name that begins with "." is hidden, as the file managers treat it; "."
// and ".." name folders, not hidden files.
inline bool IsDotName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// What setting the word attr asks of a file with mode whose stored value
// decodes to stored (nothing: none, or none readable as a word).
struct WordChange {
  bool wantReadOnly = false;
  bool haveReadOnly = false;
  bool storeNeeded = false;      // the stored value is to be written anew
  std::uint32_t storedWord = 0;  // the word it then holds
};
WordChange PlanWordChange(bool dotName, mode_t mode, const std::optional<DosAttrib>& stored, std::uint32_t attr);

}  // namespace namoru::os_internal
