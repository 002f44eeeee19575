#pragma once
// The old platform's attribute word: the bits a record keeps and the layer
// reads and writes.

#include <cstdint>

namespace namoru {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
// No word: the path could not be examined (the old platform's
// INVALID_FILE_ATTRIBUTES). A record that holds it names a file that the run
// could not change at all.
inline constexpr std::uint32_t kAttrFailed = 0xFFFFFFFF;

}  // namespace namoru
