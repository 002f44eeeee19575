#include "SmbPath.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace namoru {
namespace {

// Must stay in lower case: StartsWithScheme folds only the path's letters before comparing.
constexpr std::string_view kScheme = "smb://";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; fails on an escape that gives a separator or NUL. A "%"
// not followed by two hex digits stays as it is.
std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two more characters must follow the "%", so a "%4" at the end is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        const char c = static_cast<char>(hi * 16 + lo);
        // A decoded separator would change where the path is split, and a NUL would end it early
        // as a C string.
        if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
        out.push_back(c);
        // Steps over the two digits; what was decoded is not looked at again, so "%2541" gives
        // "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of the sequence: 0xC3 shifted right by 5 is 6, so two bytes.
    // A continuation byte in this place gives 0 and is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

void Escape(std::string& out, std::string_view s, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  for (char ch : s) {
    // Unsigned, because a negative char would be out of range for isalnum and would index hex
    // wrongly. The byte 0x20 comes out as "%20".
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
}

bool StartsWithScheme(std::string_view s) {
  if (s.size() < kScheme.size()) return false;
  // Asked before every file operation: ASCII letters folded by hand, no call
  // into the locale's tables.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = s[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
  }
  return true;
}

// Splits the UTF-8 text after the scheme (already decoded).
std::optional<SmbLocation> ParseUtf8(std::string_view rest) {
  SmbLocation loc;
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);
  // The last "@" ends the user part, so a user name may hold one itself: "a@b@host" gives user
  // "a@b" and host "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view who = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t semi = who.find(';');
    if (semi != std::string_view::npos) {
      loc.domain = who.substr(0, semi);
      who = who.substr(semi + 1);
    }
    // A password in the path is never taken: it would be on a command line or in a list.
    if (who.find(':') != std::string_view::npos) return std::nullopt;
    loc.user = who;
    if (loc.user.empty()) return std::nullopt;
  }
  std::string_view host = authority, port;
  // A bracketed address has colons of its own, so the port is looked for only after the "]".
  // "[::1]:445" gives host "[::1]" and port 445; the host keeps its brackets, by which SmbShareUrl
  // knows not to escape it.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return std::nullopt;
  loc.host = host;
  // A colon with nothing after it counts as no port given.
  if (!port.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing text such as "445x", and the lower bound refuses 0 and
    // negative numbers, which from_chars accepts.
    if (ec != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535) return std::nullopt;
    loc.port = value;
  }
  const std::size_t shareEnd = path.find('/');
  loc.share = path.substr(0, shareEnd);
  if (loc.share.empty()) return std::nullopt;
  // The path keeps its leading slash: "docs/a/b" gives share "docs" and path "/a/b", while "docs"
  // alone leaves it empty.
  if (shareEnd != std::string_view::npos) loc.path = path.substr(shareEnd);
  return loc;
}

}  // namespace

bool IsSmbPath(std::string_view path) { return StartsWithScheme(path); }

std::optional<SmbLocation> ParseSmbPath(std::string_view path, CodePage cp) {
  if (!IsSmbPath(path)) return std::nullopt;
  std::string utf8 = ToUtf8(path.substr(kScheme.size()), cp);
  return ParseUtf8(utf8);
}

std::string SmbShareUrl(const SmbLocation& loc) {
  std::string url(kScheme);
  if (!loc.user.empty()) {
    // A domain is written only together with a user; alone it is dropped.
    if (!loc.domain.empty()) {
      Escape(url, loc.domain, false);
      url.push_back(';');
    }
    Escape(url, loc.user, false);
    url.push_back('@');
  }
  if (!loc.host.empty() && loc.host[0] == '[') {
    url += loc.host;
  } else {
    Escape(url, loc.host, false);
  }
  if (loc.port) url += ":" + std::to_string(loc.port);
  url.push_back('/');
  Escape(url, loc.share, false);
  return url;
}

std::string SmbUrl(const SmbLocation& loc) {
  std::string url = SmbShareUrl(loc);
  if (loc.path.empty()) return url + "/";
  // The path brings its own leading slash, so none is added here; its slashes stay as separators.
  Escape(url, loc.path, true);
  return url;
}

std::optional<Text> DecodeSmbArgument(std::string_view arg, CodePage cp) {
  if (!IsSmbPath(arg)) return std::nullopt;
  const std::string utf8 = ToUtf8(arg.substr(kScheme.size()), cp);
  std::optional<std::string> decoded = PercentDecode(utf8);
  // Checked after decoding, since escapes can build up a character byte by byte or break one.
  if (!decoded || !ValidUtf8(*decoded)) return std::nullopt;
  std::optional<SmbLocation> loc = ParseUtf8(*decoded);
  if (!loc) return std::nullopt;
  // Fold "." and ".." inside the share, join repeated separators.
  std::vector<std::string_view> parts;
  std::string_view p = loc->path;
  std::size_t start = 0;
  // "<=" lets an empty path and an empty last part through once. "/a/./b/../c" leaves "a" and "c";
  // the parts are views into loc->path, so loc must outlive them.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view c = p.substr(start, end - start);
    if (c == "..") {
      // A ".." at the root of the share is dropped, so the path cannot climb into the share's
      // name.
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    start = end + 1;
  }
  // The authority as it was written (decoded), then the share and the folded path.
  const std::size_t slash = decoded->find('/');
  std::string out = "smb://" + decoded->substr(0, slash) + "/" + loc->share;
  for (std::string_view c : parts) {
    out.push_back('/');
    out.append(c);
  }
  return FromUtf8(out, cp);
}

}  // namespace namoru
