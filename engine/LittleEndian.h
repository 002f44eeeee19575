#pragma once
// Scalars in a fixed byte order. Least significant byte first, as the journal
// and the stored attribute value keep them: one store or load on a
// little-endian machine. Most significant first, as ntfs-3g's attributes,
// TIFF files in Motorola order and movie headers keep them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace namoru {

// The low N bytes of v, at p.
template <std::size_t N>
void StoreLittleEndian(char* p, std::uint64_t v) {
  static_assert(N >= 1 && N <= 8);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, N);
  } else {
    for (std::size_t i = 0; i < N; ++i) p[i] = static_cast<char>(v >> (8 * i));
  }
}

// The N bytes at p, as a number.
template <std::size_t N>
std::uint64_t LoadLittleEndian(const char* p) {
  static_assert(N >= 1 && N <= 8);
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, N);
  } else {
    for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

// The n bytes at b, most significant first, as a number.
inline std::uint64_t FromBigEndian(const unsigned char* b, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

// The low n bytes of v, most significant first.
inline std::string ToBigEndian(std::uint64_t v, int n) {
  std::string out(static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

}  // namespace namoru
