#include "Text.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <map>
#include <mutex>

namespace namoru {

namespace {

CodePage g_activeCodePage = CodePage::Utf8;

// iconv descriptors are costly to open; one per direction is kept for the life
// of the process. Conversions run on the thread that owns the windows or the
// command line, but a lock keeps a stray caller from corrupting their state.
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::mutex lock;
  Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
};

Converter& Cp932ToUtf8() {
  static Converter c("UTF-8", "CP932");
  return c;
}

Converter& Utf8ToCp932() {
  static Converter c("CP932", "UTF-8");
  return c;
}

// Converts one stretch; false when iconv stops at a byte it cannot convert.
bool ConvertAll(Converter& c, std::string_view in, std::string& out, std::size_t* consumed) {
  if (c.cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  bool ok = true;
  while (srcLeft > 0) {
    char buffer[1024];
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t r = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, dst);
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  if (consumed) *consumed = in.size() - srcLeft;
  return ok;
}

}  // namespace

CodePage ActiveCodePage() { return g_activeCodePage; }

void SetActiveCodePage(CodePage cp) { g_activeCodePage = cp; }

CodePage CodePageFromLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  if (!set) return CodePage::Utf8;
  for (const char* name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
    if (strcasecmp(set, name) == 0) return CodePage::Cp932;
  }
  return CodePage::Utf8;
}

CodePage InitCodePageFromLocale() {
  CodePage cp = CodePageFromLocale();
  SetActiveCodePage(cp);
  return cp;
}

bool IsLeadByte(unsigned char byte, CodePage cp) {
  if (cp != CodePage::Cp932) return false;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t CharLength(std::string_view text, std::size_t pos, CodePage cp) {
  if (pos + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[pos]), cp)) return 2;
  return 1;
}

std::string ToUtf8(std::string_view text, CodePage cp) {
  if (cp == CodePage::Utf8) return std::string(text);
  Converter& c = Cp932ToUtf8();
  std::lock_guard<std::mutex> guard(c.lock);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  while (!text.empty()) {
    std::size_t consumed = 0;
    if (ConvertAll(c, text, out, &consumed)) break;
    // A byte that is no character: show it as U+FFFD and go on behind it
    // (a whole two-byte cell when it starts with a lead byte).
    text.remove_prefix(consumed);
    if (text.empty()) break;
    std::size_t skip = CharLength(text, 0, cp);
    out += "\xEF\xBF\xBD";
    text.remove_prefix(skip);
  }
  return out;
}

std::optional<Text> FromUtf8(std::string_view utf8, CodePage cp) {
  if (cp == CodePage::Utf8) return Text(utf8);
  Converter& c = Utf8ToCp932();
  std::lock_guard<std::mutex> guard(c.lock);
  Text out;
  if (!ConvertAll(c, utf8, out, nullptr)) return std::nullopt;
  return out;
}

Text AnsiUpper(std::string_view text, CodePage cp) {
  Text upper(text);
  for (std::size_t i = 0; i < upper.size();) {
    const std::size_t length = CharLength(upper, i, cp);
    if (length == 1 && upper[i] >= 'a' && upper[i] <= 'z') {
      upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
    i += length;
  }
  return upper;
}

bool LessIgnoringCase(std::string_view a, std::string_view b, CodePage cp) {
  // AnsiUpper(a) < AnsiUpper(b) without building either: while the texts agree,
  // their characters start at the same bytes, so one walk serves both.
  std::size_t i = 0;
  while (i < a.size() && i < b.size()) {
    const std::size_t lengthA = CharLength(a, i, cp);
    const std::size_t lengthB = CharLength(b, i, cp);
    for (std::size_t k = 0; k < std::max(lengthA, lengthB); ++k) {
      if (i + k >= a.size() || i + k >= b.size()) return a.size() < b.size();
      auto x = static_cast<unsigned char>(a[i + k]);
      auto y = static_cast<unsigned char>(b[i + k]);
      if (k == 0 && lengthA == 1 && x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
      if (k == 0 && lengthB == 1 && y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
      if (x != y) return x < y;
    }
    i += std::max(lengthA, lengthB);
  }
  return a.size() - std::min(i, a.size()) < b.size() - std::min(i, b.size());
}

void SortIgnoringCase(std::vector<Text>& texts, CodePage cp) {
  // Each key is made once, not once per comparison.
  std::vector<std::pair<Text, Text>> keyed;
  keyed.reserve(texts.size());
  for (Text& t : texts) {
    Text key = AnsiUpper(t, cp);
    keyed.emplace_back(std::move(key), std::move(t));
  }
  // std::string compares its bytes as unsigned char, a prefix first.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::move(keyed[i].second);
}

Text SysText(std::string_view utf8) {
  CodePage cp = ActiveCodePage();
  if (cp == CodePage::Utf8) return Text(utf8);
  // The program's own texts are few and asked for per file: keep each one.
  static std::mutex lock;
  static std::map<std::string, Text, std::less<>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(utf8);
  if (it != cache.end()) return it->second;
  Text converted = FromUtf8(utf8, cp).value_or(Text(utf8));
  cache.emplace(std::string(utf8), converted);
  return converted;
}

}  // namespace namoru
