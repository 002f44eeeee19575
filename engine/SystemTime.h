#pragma once
// A broken-down calendar time: the eight 16-bit members of the old platform's
// SYSTEMTIME. The engine's records hold local times in this form.

#include <cstdint>

namespace namoru {

struct SystemTime {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;

  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

}  // namespace namoru
