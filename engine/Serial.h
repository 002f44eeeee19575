#pragma once
// New names and extensions: a fixed text joined with a serial number.

#include <cstdint>

#include "Path.h"
#include "Settings.h"
#include "Text.h"

namespace namoru {

// The serial text for the file at position from the start text of a ten-position
// box (digits and spaces). Empty when the start is blank. Throws ConversionError
// (InvalidNumberError) for a start that is no number or exceeds 2147483647.
// start + position is computed in 64 bits and written in full.
Text MakeSerial(const Text& start, std::int64_t position);

// The file's new path. Throws what MakeSerial throws.
Text MakeNewPath(const Text& oldPath, std::int64_t position, const ChangeSettings& settings,
                 PathSyntax syntax = kHostSyntax);

}  // namespace namoru
