#pragma once
// Scalars kept least significant byte first, as the journal and the stored
// attribute value keep them: one store or load on a little-endian machine.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace namoru
