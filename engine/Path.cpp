#include "Path.h"

#include <algorithm>

#include "os/Os.h"
#include "os/SmbPath.h"

namespace namoru {

namespace {

bool IsSeparator(char c, PathSyntax syntax) {
  return c == '/' || (syntax == PathSyntax::Dos && c == '\\');
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

PathPartViews SplitPathViews(std::string_view path, PathSyntax syntax, CodePage cp) {
  // One pass that steps over two-byte characters, so that a trail byte equal to
  // "\" (as in ソ and 表) is never taken for a separator.
  const bool twoByte = cp == CodePage::Cp932;
  std::size_t folderEnd = 0;
  std::size_t lastDot = std::string_view::npos;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t len = twoByte ? CharLength(path, i, cp) : 1;
    // "/" is never the second byte of a character: after a folder name that
    // ends in a lone lead byte it still separates, as it does for the kernel.
    if (len == 2 && path[i + 1] == '/') len = 1;
    if (len == 1) {
      if (IsSeparator(path[i], syntax)) {
        folderEnd = i + 1;
        lastDot = std::string_view::npos;
      } else if (path[i] == '.') {
        lastDot = i;
      }
    }
    i += len;
  }
  if (folderEnd == 0 && syntax == PathSyntax::Dos && path.size() >= 2 && path[1] == ':' &&
      IsAsciiLetter(path[0])) {
    folderEnd = 2;
    if (lastDot != std::string_view::npos && lastDot < 2) lastDot = std::string_view::npos;
  }

  const std::string_view element = path.substr(folderEnd);
  // "." and ".." name folders; they belong to the folder part.
  if (element == "." || element == "..") return {path, {}, {}};
  if (lastDot == std::string_view::npos) return {path.substr(0, folderEnd), element, {}};
  return {path.substr(0, folderEnd), path.substr(folderEnd, lastDot - folderEnd), path.substr(lastDot)};
}

PathParts SplitPath(std::string_view path, PathSyntax syntax, CodePage cp) {
  const PathPartViews v = SplitPathViews(path, syntax, cp);
  return {Text(v.folder), Text(v.name), Text(v.ext)};
}

Text JoinPath(std::string_view folder, std::string_view name) {
  Text joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder);
  joined.push_back('/');
  joined.append(name);
  return joined;
}

Text ChildPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return Text(name);
  Text joined(folder);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

std::string_view LastElementView(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  const std::size_t slash = path.rfind('/', end);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return path.substr(start, end - start + 1);
}

Text LastElement(std::string_view path) { return Text(LastElementView(path)); }

Text ParentFolder(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return "/";
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string_view::npos) return ".";
  const std::size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string_view::npos ? Text("/") : Text(path.substr(0, keep + 1));
}

Text MakeAbsolute(std::string_view arg, std::string_view cwd) {
  if (IsSmbPath(arg)) {
    // A share's path is absolute already: its escapes are decoded and its "."
    // and ".." folded inside the share; one that cannot be read stays as given.
    std::optional<Text> decoded = DecodeSmbArgument(arg);
    return decoded ? *decoded : Text(arg);
  }
  if (!arg.empty() && arg[0] == '/') return Text(arg);
  // Folded straight into the result, one element after another: ".." takes
  // back the last element written, "." and empty elements add nothing.
  Text result;
  result.reserve(cwd.size() + 1 + arg.size());
  const auto fold = [&result](std::string_view path) {
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string_view c = path.substr(start, end - start);
      if (c == "..") {
        if (!result.empty()) result.resize(result.rfind('/'));  // every element begins with "/"
      } else if (!c.empty() && c != ".") {
        result.push_back('/');
        result.append(c);
      }
      start = end + 1;
    }
  };
  fold(cwd);
  fold(arg);
  if (result.empty()) result.push_back('/');
  return result;
}

Text GetLongName(const Text& path) {
  // A path that ends in a separator, "." or ".." names no stored entry of its own.
  std::size_t slash = path.rfind('/');
  std::string_view last = std::string_view(path).substr(slash == Text::npos ? 0 : slash + 1);
  if (last.empty() || last == "." || last == "..") return Text();
  const Result<DirEntry> entry = TheOs().FindEntry(path);
  return entry ? entry->name : Text();
}

Text GetLongPath(const Text& path) {
  Text name = GetLongName(path);
  if (name.empty()) return path;
  // The parent: everything before the last separator.
  PathParts parts = SplitPath(path, kHostSyntax, ActiveCodePage());
  if (parts.folder.empty()) return name;
  Text parent = parts.folder;
  parent.pop_back();
  return GetLongPath(parent) + "/" + name;
}

}  // namespace namoru
