#pragma once
// The undo file: the records of a run, written as each file is done, so that
// `namoru-batch --undo FILE` can turn the run around later.
//
// Layout (version 1, integers little-endian):
//   header   16-byte magic "\x89NAMORU-UNDO\r\n\x1a\n", u32 version, u8 timestamp
//            setting, u8 code page (0 UTF-8, 1 CP932), u16 zero
//   record   u8 'R', u32 payload length, payload:
//            OldPath and NewPath (each u32 length + bytes, any bytes at all),
//            u32 OldAttr, u32 NewAttr, the six times (eight u16 each: old and new
//            creation, old and new last write, old and new last access),
//            u8 NameFailed, AttrFailed, TimeFailed, TimesRead,
//            u8 identity known (0 or 1), then u64 device, inode and size and
//            i64 last-write and status-change times (ns since 1970) after the run
//   trailer  u8 'E', u64 number of records, u32 CRC-32 of every byte before it
// The magic catches a foreign file (and one mangled by a text-mode copy), the
// checksum and the count a damaged or cut-off one; nothing is undone from such a
// file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "engine/ChangeLog.h"
#include "engine/Text.h"

namespace namoru::batch {

inline constexpr std::uint32_t kUndoFileVersion = 1;

// What the file at the run's resulting path was when the run left it. The
// status-change time moves with every write, rename or permission change and
// cannot be set back, so together with device and inode it tells a file that
// was replaced (even where the file system reuses the inode) or touched.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t lastWriteNs = 0, statusChangeNs = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct UndoEntry {
  ChangeLog record;  // as the run left it (not reversed)
  FileIdentity after;
};

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

class UndoFileWriter {
 public:
  // Creates path exclusively (an existing file, or a link, is never written
  // over), mode 0600, and writes the header. Nothing and an error message (in
  // the active code page) when it cannot.
  static std::unique_ptr<UndoFileWriter> Create(const Text& path, bool timeSetting, Text* error);
  ~UndoFileWriter();

  bool Write(const UndoEntry& entry);
  // Writes the trailer and makes the file durable; false when any write failed.
  bool Finish();

 private:
  explicit UndoFileWriter(std::FILE* file) : file_(file) {}
  bool Put(const std::string& bytes);

  std::FILE* file_;
  std::uint32_t crc_ = 0;
  std::uint64_t count_ = 0;
  bool ok_ = true;
};

class UndoFileReader {
 public:
  // Opens the file and checks all of it (magic, version, every record, count,
  // checksum) before anything is read from it. Nothing and an error message
  // when it is missing, foreign or damaged.
  static std::unique_ptr<UndoFileReader> Open(const Text& path, Text* error);
  ~UndoFileReader();

  bool TimeSetting() const { return timeSetting_; }
  std::uint64_t Count() const { return count_; }
  // The next record in file order; nothing after the last.
  std::optional<UndoEntry> Next();

 private:
  explicit UndoFileReader(std::FILE* file) : file_(file) {}

  std::FILE* file_;
  bool timeSetting_ = false;
  std::uint64_t count_ = 0;
  std::uint64_t read_ = 0;
};

}  // namespace namoru::batch
