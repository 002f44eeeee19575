#pragma once
// The window edge: texts are bytes in the active code page, widgets speak
// QString. Every conversion between the two goes through here, so that a path
// is never run through an accidental toUtf8() or toLocal8Bit().

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

#include "engine/Text.h"

namespace namoru {

// For display. A byte that is no character of the code page shows as U+FFFD,
// so only ever display the result: never turn it back into a path.
inline QString ToQString(const Text& text, CodePage cp = ActiveCodePage()) {
  const std::string utf8 = ToUtf8(text, cp);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// What the user typed, in the code page; nothing when the code page cannot
// represent one of its characters.
inline std::optional<Text> FromQString(const QString& text, CodePage cp = ActiveCodePage()) {
  const QByteArray utf8 = text.toUtf8();
  return FromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), cp);
}

// True when every character of text can be written in the code page.
inline bool Representable(const QString& text, CodePage cp = ActiveCodePage()) {
  return FromQString(text, cp).has_value();
}

inline Text ToText(const QByteArray& bytes) {
  return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace namoru
