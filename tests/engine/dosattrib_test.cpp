/*
 * Checks that a DosAttrib, attribute bits with an optional creation time, is written in one exact
 * byte layout and read back from five versions of it or from bare hex text. Encoded values are
 * compared with bytes spelled out by hand, then fed to the decoder for a round trip. One table of
 * named values drives both decoding tests: the first compares each result, the second cuts the
 * accepted binary values short and expects nothing back.
 */
#include "engine/DosAttrib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace namoru {
namespace {

using namespace std::string_literals;

// Builds a value field by field, padding by hand, so the expected bytes do not
// come from the code under test.
class Blob {
 public:
  // The length comes from the std::string, so NULs are kept. Callers need the s suffix for that: a
  // plain "0x2\0" would convert only up to its first NUL.
  Blob& Bytes(const std::string& s) {
    data_ += s;
    return *this;
  }
  Blob& Pad(std::size_t n) {
    data_.append(n, '\0');
    return *this;
  }
  Blob& U16(std::uint16_t v) { return Le(v, 2); }
  Blob& U32(std::uint32_t v) { return Le(v, 4); }
  Blob& U64(std::uint64_t v) { return Le(v, 8); }
  const std::string& str() const { return data_; }

 private:
  Blob& Le(std::uint64_t v, int n) {
    // Low byte first: kCreate goes out as DE BC 9A and so on up to 01.
    for (int i = 0; i < n; ++i) data_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  std::string data_;
};

// All eight bytes differ, so a swapped byte order shows up in a comparison.
constexpr FileTime kCreate = 0x01D2'3456'789A'BCDEULL;

TEST(DosAttribEncode, Version3IsByteExact) {
  // "0x22" NUL (5 bytes), pad to 6; version at 6, level at 8; pad to 12; then
  // flags, attrib, ea_size, size, alloc_size, create_time, change_time.
  const std::string expected =
      "0x22\0"s "\0"s "\x03\x00"s "\x03\x00"s "\0\0"s
      "\x11\x00\x00\x00"s "\x22\x00\x00\x00"s "\0\0\0\0"s
      "\0\0\0\0\0\0\0\0"s "\0\0\0\0\0\0\0\0"s
      "\xDE\xBC\x9A\x78\x56\x34\xD2\x01"s "\0\0\0\0\0\0\0\0"s;
  ASSERT_EQ(expected.size(), 56u);
  EXPECT_EQ(EncodeDosAttrib({0x22, kCreate}), expected);
}

// Flags are 0x01 here against 0x11 with a time: bit 0x10 marks the creation time as valid.
TEST(DosAttribEncode, ShortTextNeedsNoPaddingAndNoCreateTimeClearsItsFlag) {
  // "0x2" NUL is 4 bytes: the version follows at once and the structure at 8.
  const std::string expected = Blob()
                                   .Bytes("0x2\0"s)
                                   .U16(3)
                                   .U16(3)
                                   .U32(0x01)
                                   .U32(0x02)
                                   .U32(0)
                                   .U64(0)
                                   .U64(0)
                                   .U64(0)
                                   .U64(0)
                                   .str();
  EXPECT_EQ(EncodeDosAttrib({0x02, std::nullopt}), expected);
}

TEST(DosAttribEncode, RoundTripsThroughDecode) {
  // The time 1 is the smallest that can be told from none, since the table below reads a stored 0
  // as no time.
  for (const DosAttrib& a : {DosAttrib{0x20, std::nullopt}, DosAttrib{0x27, kCreate},
                             DosAttrib{0x12, 1}, DosAttrib{0xFFFF'FFFF, kCreate}}) {
    EXPECT_EQ(DecodeDosAttrib(EncodeDosAttrib(a)), a) << std::hex << a.attrib;
  }
}

struct DecodeCase {
  const char* name;
  std::string value;
  std::optional<DosAttrib> expected;
};

// Padding depends on the text: the version needs an even offset, the structure a multiple of four.
// "0x21" with its NUL takes 5 bytes, so Pad(1) puts the version at 6 and Pad(2) the structure at
// 12.
std::vector<DecodeCase> DecodeCases() {
  // A structure's attribute beats the text: v1 has 0x21 as text but yields 0x26. Bit 0x10 decides
  // about the time in the version 3 rows, while the v2 row has flags of 1 and still yields its
  // time.
  return {
      {"text", "0x20", DosAttrib{0x20, {}}},
      {"text-with-nul", "0x20\0"s, DosAttrib{0x20, {}}},
      {"text-upper-case", "0X2A", DosAttrib{0x2A, {}}},
      {"text-without-prefix", "20", std::nullopt},
      {"text-prefix-only", "0x", std::nullopt},
      {"text-not-hex", "0x2g", std::nullopt},
      {"text-too-long", "0x123456789", std::nullopt},
      {"empty", "", std::nullopt},
      {"v1", Blob().Bytes("0x21\0"s).Pad(1).U16(1).U16(1).Pad(2)
                 .U32(0x26).U32(0).U64(0).U64(0).U64(kCreate).U64(0).str(),
       DosAttrib{0x26, kCreate}},
      {"v1-zero-create-time", Blob().Bytes("\0"s).Pad(1).U16(1).U16(1).Pad(2)
                                  .U32(0x06).U32(0).U64(0).U64(0).U64(0).U64(0).str(),
       DosAttrib{0x06, {}}},
      {"v2", Blob().Bytes("0x2\0"s).U16(2).U16(2)
                 .U32(1).U32(0x02).U32(0).U64(0).U64(0).U64(kCreate).U64(0).U64(0)
                 .Bytes("name\0"s).str(),
       DosAttrib{0x02, kCreate}},
      {"v2-name-without-nul", Blob().Bytes("0x2\0"s).U16(2).U16(2)
                                  .U32(1).U32(0x02).U32(0).U64(0).U64(0).U64(kCreate).U64(0).U64(0)
                                  .Bytes("name").str(),
       std::nullopt},
      {"v3", Blob().Bytes("0x4\0"s).U16(3).U16(3)
                 .U32(0x11).U32(0x04).U32(0).U64(0).U64(0).U64(kCreate).U64(0).str(),
       DosAttrib{0x04, kCreate}},
      {"v3-create-time-not-valid", Blob().Bytes("0x4\0"s).U16(3).U16(3)
                                       .U32(0x01).U32(0x04).U32(0).U64(0).U64(0).U64(kCreate).U64(0).str(),
       DosAttrib{0x04, {}}},
      {"v3-attrib-not-valid", Blob().Bytes("0x4\0"s).U16(3).U16(3)
                                  .U32(0x10).U32(0x04).U32(0).U64(0).U64(0).U64(kCreate).U64(0).str(),
       std::nullopt},
      {"v4", Blob().Bytes("\0"s).Pad(1).U16(4).U16(4).Pad(2)
                 .U32(0x11).U32(0x22).U64(12345).U64(kCreate).str(),
       DosAttrib{0x22, kCreate}},
      {"v5", Blob().Bytes("\0"s).Pad(1).U16(5).U16(5).Pad(2).U32(0x11).U32(0x20).U64(kCreate).str(),
       DosAttrib{0x20, kCreate}},
      {"v5-flag-without-time", Blob().Bytes("\0"s).Pad(1).U16(5).U16(5).Pad(2).U32(0x11).U32(0x20).U64(0).str(),
       DosAttrib{0x20, {}}},
      {"version-and-level-differ", Blob().Bytes("\0"s).Pad(1).U16(5).U16(4).Pad(2)
                                       .U32(0x11).U32(0x20).U64(kCreate).str(),
       std::nullopt},
      {"version-0", Blob().Bytes("\0"s).Pad(1).U16(0).U16(0).Pad(2).U32(0x11).U32(0x20).U64(kCreate).str(),
       std::nullopt},
      {"version-6", Blob().Bytes("\0"s).Pad(1).U16(6).U16(6).Pad(2).U32(0x11).U32(0x20).U64(kCreate).str(),
       std::nullopt},
      {"version-cut", "0x20\0\x03"s, std::nullopt},
  };
}

TEST(DosAttribDecode, CaseTable) {
  for (const DecodeCase& c : DecodeCases()) {
    EXPECT_EQ(DecodeDosAttrib(c.value), c.expected) << c.name;
  }
}

TEST(DosAttribDecode, EveryTruncationOfABinaryValueIsNothing) {
  // Cutting a binary value anywhere after its text leaves no valid value.
  for (const DecodeCase& c : DecodeCases()) {
    const std::size_t nul = c.value.find('\0');
    // Skips refused values and those with nothing binary after the text.
    if (!c.expected || nul == std::string::npos || nul + 1 == c.value.size()) continue;
    // A cut to nul + 1 would leave the text with its NUL, which can be valid by itself, so cuts
    // start one byte later. For v3 the NUL is at 3 and the size is 52, so lengths 5 to 51 are
    // tried.
    for (std::size_t len = nul + 2; len < c.value.size(); ++len) {
      EXPECT_EQ(DecodeDosAttrib(c.value.substr(0, len)), std::nullopt) << c.name << " cut to " << len;
    }
  }
}

}  // namespace
}  // namespace namoru
