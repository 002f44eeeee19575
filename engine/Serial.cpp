#include "Serial.h"

#include <cstdint>
#include <string>

#include "Errors.h"

namespace namoru {

namespace {

// Blanks around the start value: spaces and control characters.
Text Trim(const Text& t) {
  std::size_t b = 0, e = t.size();
  while (b < e && static_cast<unsigned char>(t[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(t[e - 1]) <= ' ') --e;
  return t.substr(b, e - b);
}

bool IsBlank(const Text& t) { return t.find_first_not_of(' ') == Text::npos; }

// Leading spaces, then decimal digits only, at most 2147483647.
bool ParseStart(const Text& s, std::int64_t* value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483647) return false;
  }
  *value = v;
  return true;
}

}  // namespace

Text MakeSerial(const Text& start, std::int64_t position) {
  Text s = Trim(start);
  if (s.empty()) return Text();
  std::size_t width = 0;
  if (s.size() >= 2 && s[0] == '0') {
    // A leading zero asks for zero padding to the width the start was written in.
    width = s.size();
    std::size_t zeros = 0;
    while (zeros + 1 < s.size() && s[zeros] == '0') ++zeros;
    s.erase(0, zeros);
  }
  std::int64_t value = 0;
  if (!ParseStart(s, &value)) throw InvalidNumberError(s);
  // Start and position together may pass the 32-bit range; the serial is then
  // written in full rather than wrapped.
  Text digits = std::to_string(value + position);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

Text MakeNewPath(const Text& oldPath, std::int64_t position, const ChangeSettings& settings,
                 PathSyntax syntax) {
  if (!settings.ChangeFileName && !settings.ChangeExtName) return oldPath;
  const PathPartViews parts = SplitPathViews(oldPath, syntax, ActiveCodePage());
  // Built in one piece: the folder, then each part either as it was or as the
  // settings make it.
  const bool newName = settings.ChangeFileName && !(settings.FileNameText.empty() && IsBlank(settings.FileNameStart));
  const bool newExt = settings.ChangeExtName && !(settings.ExtNameText.empty() && IsBlank(settings.ExtNameStart));
  const Text nameSerial = newName ? MakeSerial(settings.FileNameStart, position) : Text();
  const Text extSerial = newExt ? MakeSerial(settings.ExtNameStart, position) : Text();
  Text path;
  path.reserve(parts.folder.size() + parts.name.size() + parts.ext.size() + settings.FileNameText.size() +
               nameSerial.size() + settings.ExtNameText.size() + extSerial.size() + 1);
  path += parts.folder;
  const auto append = [&path](SerialPos pos, const Text& text, const Text& serial) {
    if (pos == SerialPos::After) {
      path += text;
      path += serial;
    } else {
      path += serial;
      path += text;
    }
  };
  if (newName) {
    append(settings.FileNamePos, settings.FileNameText, nameSerial);
  } else {
    path += parts.name;
  }
  if (newExt) {
    path += '.';
    append(settings.ExtNamePos, settings.ExtNameText, extSerial);
  } else {
    path += parts.ext;
  }
  return path;
}

}  // namespace namoru
