#pragma once
// The undo journal of a run, as bytes: one format for the converter window and
// namoru-batch. Encoding and decoding here are pure functions over bytes; the
// writer and the reader around them go through the operating-system layer.
//
// Layout of version 2 (integers little-endian; paths and stored values are
// bytes of any value, each a u32 length and the bytes):
//   header  16-byte magic "\x89NAMORU-UNDO\r\n\x1a\n", u32 version 2, u8 code
//           page (0 UTF-8, 1 CP932), u8 flags (bit 0: the run set times), u16
//           zero, i64 start of the run (ns since 1970 UTC), u32 CRC-32 of the
//           header bytes before it (36 bytes in all)
//   record  u8 kind, u32 payload length, the payload, u32 CRC-32 of kind,
//           length and payload
//     'I' intent, on the disk before its file is touched: u64 position in the
//         run; old path, planned new path; u32 old and new attribute word;
//         u8 times read; u8 planned last write known, i64 its UTC time (what
//         the run writes; the old times are the file's own, below, and its
//         user.DOSATTRIB holds the old creation time); u8 file found, then
//         the file as found: u64 device, inode, size, i64 last write and
//         status change, u32 mode, i64 last access, u8 state of
//         user.DOSATTRIB (0 absent, 1 present, 2 unsupported, 3 unreadable) and
//         its bytes, u8 flags (bit 0 ntfs-3g word, bit 1 ntfs-3g creation time),
//         u32 word, u64 creation time
//     'O' outcome, after its file: u64 position, u8 reached (0: the run
//         stopped before this file and never touched it), u8 name, attribute
//         and time failure marks, u8 identity known, then u64 device, inode,
//         size, i64 last write and status change, as the run left the file
//     'U' taken back: i64 when, u8 by (0 namoru-batch, 1 the result window)
//     'B' undo begun, before the undo's first file: i64 when, u8 by, as 'U'
// Times are nanoseconds since 1970 UTC, as signed 64-bit numbers.
// A record stands on its own, so a file cut at any byte, or ending in bytes
// that never reached the disk, is read up to its last whole record.
//
// Version 1, the undo file of namoru-batch before the journal, is read too:
//   header  the same magic, u32 version 1, u8 time setting, u8 code page, u16 zero
//   record  u8 'R', u32 payload length, payload: old and new path, u32 old and
//           new attribute word, the six times, u8 name, attribute and time
//           failure marks, u8 times read, u8 identity known, u64 device, inode,
//           size, i64 last write and status change (ns since 1970) after the run
//   trailer u8 'E', u64 number of records, u32 CRC-32 of every byte before it

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/ChangeLog.h"
#include "engine/Text.h"
#include "engine/os/FileSnapshot.h"

namespace namoru {

inline constexpr std::uint32_t kJournalVersion = 2;
inline constexpr std::uint32_t kLegacyUndoVersion = 1;
inline constexpr std::size_t kJournalHeaderSize = 36;
inline constexpr std::size_t kLegacyHeaderSize = 24;
inline constexpr std::size_t kMagicSize = 16;
// Two paths of PATH_MAX, a stored value of the largest size an extended
// attribute can have and the fixed fields fit many times over; a larger length
// can only come from a damaged file, and is not allocated.
inline constexpr std::uint32_t kMaxRecordPayload = 1u << 20;

std::string_view JournalMagic();

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

struct JournalHeader {
  std::uint32_t version = kJournalVersion;
  CodePage codePage = CodePage::Utf8;
  bool timeSetting = false;
  std::int64_t startedNs = 0;  // zero for version 1, which does not keep it
  friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

// Written before the file at `position` is touched.
struct Intent {
  std::uint64_t position = 0;
  // Paths, attribute words and whether times were read; failure marks clear.
  // The calendar times are not kept: the undo puts back the file's own times.
  ChangeLog planned;
  // The last-write time the run writes, in UTC as the file will hold it; set
  // when the run sets times and could read them.
  std::optional<std::int64_t> plannedLastWriteNs;
  // The file as found; nothing when it could not be examined (the run then
  // refuses it without touching it).
  std::optional<FileSnapshot> before;
};

// Written once the run is done with the file at `position`.
struct Outcome {
  std::uint64_t position = 0;
  bool reached = true;
  std::uint8_t nameFailed = 0;
  std::uint8_t attrFailed = 0;
  std::uint8_t timeFailed = 0;
  // The file at the path the run left it under; nothing when it could not be
  // examined then.
  std::optional<FileIdentity> after;
};

enum class TakenBackBy : std::uint8_t { Batch = 0, Window = 1 };

// The run was taken back ('U'); or ('B') its undo began: on the disk before
// the undo touches its first file, so that the next undo knows files that an
// undo cut short by a crash has already put part of the way back.
struct TakenBack {
  std::int64_t whenNs = 0;
  TakenBackBy by = TakenBackBy::Batch;
  bool begun = false;  // 'B': begun, not (yet) done
};

// A record of a version 1 undo file: the run's record as it left it, and the
// file after the run.
struct LegacyRecord {
  ChangeLog record;
  std::optional<FileIdentity> after;
};

using JournalRecord = std::variant<Intent, Outcome, TakenBack, LegacyRecord>;

// --- Encoding (version 2) ------------------------------------------------------

std::string EncodeJournalHeader(const JournalHeader& header);
// A whole record: kind, length, payload, checksum. Not for LegacyRecord.
std::string EncodeJournalRecord(const JournalRecord& record);
// The record of an outcome, appended to out.
void AppendOutcomeRecord(std::string& out, const Outcome& outcome);
// The record of an intent, appended to out, from the parts the run holds.
void AppendIntentRecord(std::string& out, std::uint64_t position, const ChangeLog& planned,
                        const std::optional<std::int64_t>& plannedLastWriteNs, const FileSnapshot* before);

// --- Decoding ------------------------------------------------------------------

enum class HeaderCheck { Ok, NotJournal, UnknownVersion, Damaged };

// The header at the start of bytes, which must hold at least the 20 bytes of
// magic and version; header->version is set for UnknownVersion too.
HeaderCheck DecodeJournalHeader(std::string_view bytes, JournalHeader* header);
// The bytes of the header of the version in bytes[16..20): 36 for version 2,
// 24 for version 1 and any other.
std::size_t JournalHeaderSize(std::uint32_t version);

// The payload of a version 2 record of the given kind; nothing when it does
// not decode exactly (every byte used, every flag 0 or 1, paths within one folder).
std::optional<JournalRecord> DecodeJournalPayload(char kind, std::string_view payload);
// What a check of the whole journal takes of a record: its kind, the position
// of an intent or an outcome, whether an outcome's run reached its file, and
// a mark.
struct RecordGist {
  enum class Kind { Intent, Outcome, TakenBack, Legacy };
  Kind kind = Kind::Intent;
  std::uint64_t position = 0;
  bool reached = true;
  TakenBack mark;
};
// The payload as DecodeJournalPayload reads it, every field checked alike, but
// only its gist kept: no path or stored value is copied.
std::optional<RecordGist> SkimJournalPayload(char kind, std::string_view payload);
// The payload of a version 1 'R' record.
std::optional<LegacyRecord> DecodeLegacyPayload(std::string_view payload);

}  // namespace namoru
