#include "DosAttrib.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LittleEndian.h"

namespace namoru {
namespace {

constexpr std::uint32_t kValidAttrib = 0x01;
constexpr std::uint32_t kValidCreateTime = 0x10;

// A reader of little-endian NDR scalars, each aligned to its size (at most 4)
// counted from the start of the value. Any read past the end marks the value
// as truncated.
class NdrReader {
 public:
  NdrReader(std::string_view data, std::size_t pos) : data_(data), pos_(pos) {}

  std::uint16_t U16() { return static_cast<std::uint16_t>(Read(2, 2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4, 4)); }
  std::uint64_t U64() { return Read(8, 4); }
  // A NUL-terminated string whose text is not needed; only its end matters.
  void SkipString() {
    const std::size_t nul = data_.find('\0', pos_);
    if (nul == std::string_view::npos) {
      ok_ = false;
    } else {
      pos_ = nul + 1;
    }
  }
  void Align(std::size_t n) { pos_ = (pos_ + n - 1) / n * n; }
  bool ok() const { return ok_; }

 private:
  std::uint64_t Read(std::size_t size, std::size_t align) {
    Align(align);
    if (!ok_ || pos_ + size > data_.size()) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += size;
    return v;
  }

  std::string_view data_;
  std::size_t pos_;
  bool ok_ = true;
};

class NdrWriter {
 public:
  void Text(const char* text, std::size_t size) {
    Room(size);
    std::memcpy(bytes_.data() + size_, text, size);
    size_ += size;
  }
  void U16(std::uint16_t v) { Write<2, 2>(v); }
  void U32(std::uint32_t v) { Write<4, 4>(v); }
  void U64(std::uint64_t v) { Write<8, 4>(v); }
  std::string Value() const { return std::string(bytes_.data(), size_); }

 private:
  // The block starts zeroed, so alignment only steps over bytes.
  template <std::size_t Size, std::size_t Align>
  void Write(std::uint64_t v) {
    const std::size_t aligned = (size_ + Align - 1) / Align * Align;
    Room(aligned - size_ + Size);
    StoreLittleEndian<Size>(bytes_.data() + aligned, v);
    size_ = aligned + Size;
  }
  // The value written is of a fixed shape that always fits; a mistake in that
  // shape stops the program rather than writing past the end.
  void Room(std::size_t more) const {
    if (more > bytes_.size() - size_) std::abort();
  }
  // The text (at most 11 bytes), up to 3 of alignment and the 48 of the
  // version 3 structure.
  std::array<char, 64> bytes_{};
  std::size_t size_ = 0;
};

// The plain text form: "0x" and one to eight hex digits.
std::optional<std::uint32_t> ParseHexText(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  text.remove_prefix(2);
  if (text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v << 4 | digit;
  }
  return v;
}

std::optional<FileTime> CreateTimeIf(bool valid, std::uint64_t t) {
  if (!valid || t == 0) return std::nullopt;
  return t;
}

}  // namespace

std::optional<DosAttrib> DecodeDosAttrib(std::string_view value) {
  const std::size_t nul = value.find('\0');
  if (nul == std::string_view::npos || nul + 1 == value.size()) {
    // The plain text form that older writers keep, with or without its NUL.
    const auto attrib = ParseHexText(value.substr(0, nul));
    if (!attrib) return std::nullopt;
    return DosAttrib{*attrib, std::nullopt};
  }

  // The binary form: the text (which newer writers leave empty), then the
  // version and the union's own copy of it, then the structure of that version.
  NdrReader r(value, nul + 1);
  const std::uint16_t version = r.U16();
  const std::uint16_t level = r.U16();
  if (!r.ok() || version != level) return std::nullopt;

  DosAttrib a;
  switch (version) {
    case 1: {  // attrib, ea_size, size, alloc_size, create_time, change_time
      a.attrib = r.U32();
      r.U32();
      r.U64();
      r.U64();
      a.createTime = CreateTimeIf(true, r.U64());
      r.U64();
      break;
    }
    case 2: {  // flags, attrib, ea_size, size, alloc_size, create, change, write, name
      r.U32();
      a.attrib = r.U32();
      r.U32();
      r.U64();
      r.U64();
      a.createTime = CreateTimeIf(true, r.U64());
      r.U64();
      r.U64();
      r.SkipString();
      break;
    }
    case 3: {  // valid_flags, attrib, ea_size, size, alloc_size, create, change
      const std::uint32_t flags = r.U32();
      a.attrib = r.U32();
      r.U32();
      r.U64();
      r.U64();
      a.createTime = CreateTimeIf(flags & kValidCreateTime, r.U64());
      r.U64();
      if (!(flags & kValidAttrib)) return std::nullopt;
      break;
    }
    case 4: {  // valid_flags, attrib, itime, create_time
      const std::uint32_t flags = r.U32();
      a.attrib = r.U32();
      r.U64();
      a.createTime = CreateTimeIf(flags & kValidCreateTime, r.U64());
      if (!(flags & kValidAttrib)) return std::nullopt;
      break;
    }
    case 5: {  // valid_flags, attrib, create_time
      const std::uint32_t flags = r.U32();
      a.attrib = r.U32();
      a.createTime = CreateTimeIf(flags & kValidCreateTime, r.U64());
      if (!(flags & kValidAttrib)) return std::nullopt;
      break;
    }
    default:
      return std::nullopt;
  }
  if (!r.ok()) return std::nullopt;
  return a;
}

std::string EncodeDosAttrib(const DosAttrib& a) {
  // "0x" and the word in lower-case hex without leading zeros, then the NUL.
  static constexpr char kDigits[] = "0123456789abcdef";
  char hex[12] = {'0', 'x'};
  std::size_t n = 2;
  bool any = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (a.attrib >> shift) & 0xF;
    if (digit != 0 || any || shift == 0) {
      hex[n++] = kDigits[digit];
      any = true;
    }
  }
  hex[n++] = '\0';

  NdrWriter w;
  w.Text(hex, n);
  w.U16(3);
  w.U16(3);
  const bool hasCreate = a.createTime && *a.createTime != 0;
  w.U32(kValidAttrib | (hasCreate ? kValidCreateTime : 0));
  w.U32(a.attrib);
  w.U32(0);  // ea_size
  w.U64(0);  // size
  w.U64(0);  // alloc_size
  w.U64(hasCreate ? *a.createTime : 0);
  w.U64(0);  // change_time
  return w.Value();
}

}  // namespace namoru
