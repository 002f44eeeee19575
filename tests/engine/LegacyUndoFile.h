#pragma once
// The undo file of namoru-batch before the journal (version 1), written byte
// for byte as that version wrote it, so the tests can check that such files
// keep working.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChangeLog.h"
#include "engine/journal/JournalFormat.h"

namespace namoru::test {

struct LegacyEntry {
  ChangeLog record;
  std::optional<FileIdentity> after;
};

class LegacyUndoBytes {
 public:
  LegacyUndoBytes(bool timeSetting, CodePage cp) {
    out_ = std::string(JournalMagic());
    U32(kLegacyUndoVersion);
    U8(timeSetting ? 1 : 0);
    U8(cp == CodePage::Cp932 ? 1 : 0);
    U16(0);
  }

  // Appends one 'R' record; returns the offset just past it.
  std::size_t Add(const LegacyEntry& e) {
    std::string p;
    std::swap(p, out_);
    const ChangeLog& r = e.record;
    Bytes(r.OldPath);
    Bytes(r.NewPath);
    U32(r.OldAttr);
    U32(r.NewAttr);
    for (const SystemTime* t : {&r.OldMakeTime, &r.NewMakeTime, &r.OldUpdateTime, &r.NewUpdateTime,
                                &r.OldAccessTime, &r.NewAccessTime}) {
      for (std::uint16_t v : {t->wYear, t->wMonth, t->wDayOfWeek, t->wDay, t->wHour, t->wMinute,
                              t->wSecond, t->wMilliseconds}) {
        U16(v);
      }
    }
    U8(r.NameFailed);
    U8(r.AttrFailed);
    U8(r.TimeFailed);
    U8(r.TimesRead ? 1 : 0);
    const FileIdentity id = e.after.value_or(FileIdentity{});
    U8(e.after ? 1 : 0);
    U64(id.device);
    U64(id.inode);
    U64(id.size);
    U64(static_cast<std::uint64_t>(id.lastWriteNs));
    U64(static_cast<std::uint64_t>(id.statusChangeNs));
    std::string payload;
    std::swap(payload, out_);
    out_ = std::move(p);
    U8('R');
    U32(static_cast<std::uint32_t>(payload.size()));
    out_ += payload;
    ++count_;
    return out_.size();
  }

  // The file with its trailer: 'E', the number of records, the CRC-32 of all before.
  std::string Finished() const {
    LegacyUndoBytes copy = *this;
    copy.U8('E');
    copy.U64(count_);
    const std::uint32_t crc = Crc32(0, copy.out_.data(), copy.out_.size());
    copy.U32(crc);
    return copy.out_;
  }
  // The file as a crash left it: records, no trailer.
  const std::string& Unfinished() const { return out_; }

 private:
  void Put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U8(std::uint8_t v) { Put(v, 1); }
  void U16(std::uint16_t v) { Put(v, 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void U64(std::uint64_t v) { Put(v, 8); }
  void Bytes(const std::string& b) {
    U32(static_cast<std::uint32_t>(b.size()));
    out_ += b;
  }

  std::string out_;
  std::uint64_t count_ = 0;
};

}  // namespace namoru::test
