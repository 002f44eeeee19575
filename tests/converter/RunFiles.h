#pragma once
// Times of real files for the window tests: local calendar times as the
// option panels set them, and the times a file has, read and stamped through
// the operating-system layer.

#include <QTest>

#include "engine/FileTime.h"
#include "engine/os/Os.h"

namespace namoru::test {

inline FileTime Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  SystemTime t;
  t.wYear = static_cast<std::uint16_t>(y);
  t.wMonth = static_cast<std::uint16_t>(mo);
  t.wDay = static_cast<std::uint16_t>(d);
  t.wHour = static_cast<std::uint16_t>(h);
  t.wMinute = static_cast<std::uint16_t>(mi);
  t.wSecond = static_cast<std::uint16_t>(s);
  return LocalToUtc(*SystemTimeToFileTime(t));
}

struct Times {
  FileTime creation = 0, access = 0, write = 0;
  bool operator==(const Times&) const = default;
};

inline Times ReadTimes(const Text& path) {
  Times t;
  const Result<OpenedFile> file = TheOs().OpenFile(path, Access::Read);
  if (!file) return t;
  const FileTimes read = file->state.Times();
  t.creation = read.creation;
  t.access = read.lastAccess;
  t.write = read.lastWrite;
  return t;
}

inline void StampTimes(const Text& path, FileTime creation, FileTime write) {
  const Result<OpenedFile> file = TheOs().OpenFile(path, Access::Write);
  QVERIFY(file);
  QVERIFY(TheOs().SetFileTimes(file->fd, file->state, creation, write, write));
}

}  // namespace namoru::test
