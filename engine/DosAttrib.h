#pragma once
// The extended attribute user.DOSATTRIB, as Samba shares and Wine keep the
// hidden, system and archive bits and the creation time on Linux.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FileTime.h"

namespace namoru {

inline constexpr const char* kDosAttribName = "user.DOSATTRIB";

struct DosAttrib {
  std::uint32_t attrib = 0;
  std::optional<FileTime> createTime;  // present when stored (flag 0x10, non-zero)
  friend bool operator==(const DosAttrib&, const DosAttrib&) = default;
};

// Reads the plain text form ("0x20", with or without its NUL) and versions 1 to
// 5; nothing for a truncated value or an unknown version.
std::optional<DosAttrib> DecodeDosAttrib(std::string_view value);

// Version 3: "0x%x" and its NUL, then u16 3, u16 3, u32 valid flags, u32 attrib,
// u32 ea_size, u64 size, u64 alloc_size, u64 create_time, u64 change_time, little
// endian, each field aligned to its size (at most 4) from the start of the value.
std::string EncodeDosAttrib(const DosAttrib& a);

}  // namespace namoru
