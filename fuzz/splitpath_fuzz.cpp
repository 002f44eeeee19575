// Path splitting in both code pages and both syntaxes: the three parts put
// together give the path back byte for byte, the name and the extension hold no
// separator, and the extension is empty or begins with its dot.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Path.h"

using namespace namoru;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  for (CodePage cp : {CodePage::Utf8, CodePage::Cp932}) {
    for (PathSyntax syntax : {PathSyntax::Posix, PathSyntax::Dos}) {
      const PathParts p = SplitPath(path, syntax, cp);
      if (p.folder + p.name + p.ext != path) std::abort();
      if (p.name.find('/') != Text::npos || p.ext.find('/') != Text::npos) std::abort();
      if (!p.ext.empty() && p.ext[0] != '.') std::abort();
      // Outside CP932 no byte hides in a character: the extension has one dot.
      if (cp == CodePage::Utf8 && p.ext.find('.', 1) != Text::npos) std::abort();
    }
    // The text layer's walks over the same bytes.
    const Text upper = AnsiUpper(path, cp);
    if (upper.size() != path.size()) std::abort();
    if (LessIgnoringCase(path, path, cp)) std::abort();
    const std::string utf8 = ToUtf8(path, cp);
    if (cp == CodePage::Utf8 && utf8 != path) std::abort();
    (void)FromUtf8(utf8, cp);
  }
  return 0;
}
