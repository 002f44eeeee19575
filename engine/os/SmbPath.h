#pragma once
// Paths on Windows and Samba shares: smb://[[domain;]user@]host[:port]/share/path.
//
// Inside the program such a path is a Text like any other, in the program's
// code page, its percent-escapes decoded, so the list shows it as the user gave
// it and the path helpers split it at "/" as usual. Only on its way to the
// client library is it turned back into a URL (UTF-8, escaped).

#include <optional>
#include <string>

#include "../Text.h"

namespace namoru {

// Whether a path names a file on a share ("smb://", any letter case).
bool IsSmbPath(std::string_view path);

struct SmbLocation {
  std::string domain;  // the parts in UTF-8, decoded; empty when not given
  std::string user;
  std::string host;
  int port = 0;  // 0: the standard one
  std::string share;
  std::string path;  // "/folder/name" inside the share, "" or "/" for its root
  friend bool operator==(const SmbLocation&, const SmbLocation&) = default;
};

// Splits an smb path in the given code page; nothing when it has no host or
// share, a port that is not a number, or text the code page cannot hold.
std::optional<SmbLocation> ParseSmbPath(std::string_view path, CodePage cp = ActiveCodePage());

// The URL the client library takes: UTF-8, every byte other than letters,
// digits, "-._~" and the separators escaped, the user's password never in it.
std::string SmbUrl(const SmbLocation& location);
std::string SmbShareUrl(const SmbLocation& location);

// An smb path as a user or a file manager gives it (percent-escapes of UTF-8
// bytes, the rest in the code page), decoded into the program's code page,
// with "." and ".." inside the share folded and repeated separators joined.
// Nothing when an escape decodes to a byte that may not stand in a path
// ("/", "\", NUL), when the result is not valid UTF-8, or when the code page
// cannot hold a character of it.
std::optional<Text> DecodeSmbArgument(std::string_view arg, CodePage cp = ActiveCodePage());

}  // namespace namoru
