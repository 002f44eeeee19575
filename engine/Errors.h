#pragma once
// The two errors that stop a run. Every other failure of a file is a result line.

#include <stdexcept>

#include "Text.h"

namespace namoru {

class ConversionError : public std::exception {
 public:
  // message: in the active code page.
  explicit ConversionError(Text message) : message_(std::move(message)) {}
  const Text& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Text message_;
};

// "'%s' は数値ではありません" with the start text in place of %s.
ConversionError InvalidNumberError(const Text& startText);
// "日付に変換できない値が渡されました"
ConversionError InvalidDateError();

// The text that an error display shows: the message with "." appended when its
// last character sorts after "." (always when it ends in a two-byte character).
Text WithFullStop(const Text& message, CodePage cp = ActiveCodePage());

}  // namespace namoru
