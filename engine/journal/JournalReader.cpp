#include "JournalReader.h"

#include <algorithm>
#include <cstring>

#include "engine/LittleEndian.h"

namespace namoru {
namespace {

JournalEntry FromIntent(Intent&& intent) {
  JournalEntry e;
  e.position = intent.position;
  e.record = std::move(intent.planned);
  e.record.NameFailed = e.record.AttrFailed = e.record.TimeFailed = 0;
  e.plannedLastWriteNs = intent.plannedLastWriteNs;
  e.before = std::move(intent.before);
  return e;
}

// After a record that does not check (its head and body read, recordEnd
// bytes from its start): whether it is an append that did not reach the disk
// whole, as a power cut leaves one: its first bytes, then zeros from within it
// to the end of the file. Reads the rest of the source to tell.
bool EndsUnwritten(ByteSource& source, std::string_view head, std::string_view body, std::uint64_t recordEnd,
                   bool* readFailed) {
  // Bytes of the record, then of the rest of the file: where the last one
  // that is not zero ends.
  std::uint64_t read = 0;
  std::uint64_t lastNonZero = 0;
  for (const std::string_view part : {head, body}) {
    for (const char c : part) {
      ++read;
      if (c != '\0') lastNonZero = read;
    }
  }
  char buffer[4096];
  for (;;) {
    const std::optional<std::size_t> n = source.Read(buffer, sizeof buffer);
    if (!n) {
      *readFailed = true;
      return false;
    }
    if (*n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) {
      ++read;
      if (buffer[i] != '\0') lastNonZero = read;
    }
  }
  return lastNonZero < recordEnd;
}

}  // namespace

std::optional<std::size_t> MemorySource::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size() - pos_);
  if (n != 0) std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

bool JournalScanner::ReadExactly(std::size_t size, std::string* out) {
  out->resize(size);
  std::size_t got = 0;
  while (got < size) {
    const std::optional<std::size_t> n = source_.Read(out->data() + got, size - got);
    if (!n) {
      readFailed_ = true;
      out->resize(got);
      return false;
    }
    if (*n == 0) {
      out->resize(got);
      return false;
    }
    got += *n;
  }
  return true;
}

HeaderCheck JournalScanner::ReadHeader() {
  headerRead_ = true;
  std::string bytes;
  const bool whole = ReadExactly(kMagicSize + 4, &bytes);
  if (!whole) {
    done_ = true;
    if (readFailed_) {
      end_ = JournalEnd::ReadError;
      return HeaderCheck::Damaged;
    }
    // A journal cut inside its magic was ours all the same; an empty file or
    // other bytes say nothing of where they came from.
    const std::string_view start = std::string_view(bytes).substr(0, kMagicSize);
    const bool ours = !bytes.empty() && JournalMagic().substr(0, start.size()) == start;
    return ours ? HeaderCheck::Damaged : HeaderCheck::NotJournal;
  }
  // Magic and version decide whether the file is ours and readable; the rest
  // of the header depends on the version.
  const HeaderCheck check = DecodeJournalHeader(bytes, &header_);
  if (check == HeaderCheck::NotJournal || check == HeaderCheck::UnknownVersion) {
    done_ = true;
    return check;
  }
  std::string rest;
  const std::size_t size = JournalHeaderSize(header_.version);
  if (!ReadExactly(size - bytes.size(), &rest)) {
    done_ = true;
    end_ = readFailed_ ? JournalEnd::ReadError : JournalEnd::Cut;
    return HeaderCheck::Damaged;
  }
  bytes += rest;
  const HeaderCheck full = DecodeJournalHeader(bytes, &header_);
  if (full != HeaderCheck::Ok) {
    done_ = true;
    end_ = JournalEnd::Damaged;
    return full;
  }
  wholeLength_ = bytes.size();
  if (header_.version == kLegacyUndoVersion) legacyCrc_ = Crc32(0, bytes.data(), bytes.size());
  return HeaderCheck::Ok;
}

std::optional<JournalRecord> JournalScanner::Next() {
  if (!headerRead_ || done_) return std::nullopt;
  if (header_.version == kLegacyUndoVersion) return NextLegacy();
  return NextCurrent<JournalRecord>(DecodeJournalPayload);
}

std::optional<RecordGist> JournalScanner::Skim() {
  if (!headerRead_ || done_) return std::nullopt;
  if (header_.version == kLegacyUndoVersion) {
    if (!NextLegacy()) return std::nullopt;
    RecordGist gist;
    gist.kind = RecordGist::Kind::Legacy;
    return gist;
  }
  return NextCurrent<RecordGist>(SkimJournalPayload);
}

template <class Decoded>
std::optional<Decoded> JournalScanner::NextCurrent(std::optional<Decoded> (*decode)(char, std::string_view)) {
  // One record after another through the same two buffers.
  std::string& head = head_;
  std::string& body = body_;
  if (!ReadExactly(5, &head)) {
    Stop(readFailed_ ? JournalEnd::ReadError : head.empty() ? JournalEnd::Whole : JournalEnd::Cut);
    return std::nullopt;
  }
  const std::uint64_t size = LoadLittleEndian<4>(head.data() + 1);
  if (size > kMaxRecordPayload) {
    Stop(JournalEnd::Damaged);
    return std::nullopt;
  }
  if (!ReadExactly(static_cast<std::size_t>(size) + 4, &body)) {
    Stop(readFailed_ ? JournalEnd::ReadError : JournalEnd::Cut);
    return std::nullopt;
  }
  const std::string_view payload = std::string_view(body).substr(0, static_cast<std::size_t>(size));
  const std::uint32_t stored = static_cast<std::uint32_t>(LoadLittleEndian<4>(body.data() + size));
  std::uint32_t crc = Crc32(0, head.data(), head.size());
  crc = Crc32(crc, payload.data(), payload.size());
  std::optional<Decoded> record;
  if (crc == stored) record = decode(head[0], payload);
  if (!record) {
    const bool unwritten = EndsUnwritten(source_, head, body, head.size() + body.size(), &readFailed_);
    Stop(readFailed_ ? JournalEnd::ReadError : unwritten ? JournalEnd::Cut : JournalEnd::Damaged);
    return std::nullopt;
  }
  ++wholeRecords_;
  wholeLength_ += head.size() + body.size();
  return record;
}

std::optional<JournalRecord> JournalScanner::NextLegacy() {
  std::string tag;
  if (!ReadExactly(1, &tag)) {
    // Version 1 files were written through a buffer, with the trailer only at
    // the end: one cut short by a crash ends without it. Its whole records
    // are as the run wrote them.
    Stop(readFailed_ ? JournalEnd::ReadError : JournalEnd::Cut);
    return std::nullopt;
  }
  if (tag[0] == 'E') {
    std::string count;
    std::string crc;
    if (!ReadExactly(8, &count) || !ReadExactly(4, &crc)) {
      Stop(readFailed_ ? JournalEnd::ReadError : JournalEnd::Cut);
      return std::nullopt;
    }
    std::uint32_t expected = Crc32(legacyCrc_, tag.data(), tag.size());
    expected = Crc32(expected, count.data(), count.size());
    std::string after;
    const bool more = ReadExactly(1, &after) || !after.empty();
    const bool checks =
        LoadLittleEndian<8>(count.data()) == wholeRecords_ && LoadLittleEndian<4>(crc.data()) == expected;
    Stop(readFailed_ ? JournalEnd::ReadError : checks && !more ? JournalEnd::Whole : JournalEnd::Damaged);
    return std::nullopt;
  }
  if (tag[0] != 'R') {
    Stop(JournalEnd::Damaged);
    return std::nullopt;
  }
  std::string length;
  if (!ReadExactly(4, &length)) {
    Stop(readFailed_ ? JournalEnd::ReadError : JournalEnd::Cut);
    return std::nullopt;
  }
  const std::uint64_t size = LoadLittleEndian<4>(length.data());
  if (size > kMaxRecordPayload) {
    Stop(JournalEnd::Damaged);
    return std::nullopt;
  }
  std::string payload;
  if (!ReadExactly(static_cast<std::size_t>(size), &payload)) {
    Stop(readFailed_ ? JournalEnd::ReadError : JournalEnd::Cut);
    return std::nullopt;
  }
  std::optional<LegacyRecord> record = DecodeLegacyPayload(payload);
  if (!record) {
    Stop(JournalEnd::Damaged);
    return std::nullopt;
  }
  legacyCrc_ = Crc32(legacyCrc_, tag.data(), tag.size());
  legacyCrc_ = Crc32(legacyCrc_, length.data(), length.size());
  legacyCrc_ = Crc32(legacyCrc_, payload.data(), payload.size());
  ++wholeRecords_;
  wholeLength_ += tag.size() + length.size() + payload.size();
  return JournalRecord(std::move(*record));
}

void EntryPairing::Add(JournalRecord record, std::vector<JournalEntry>& ready) {
  if (auto* intent = std::get_if<Intent>(&record)) {
    const std::uint64_t position = intent->position;
    pending_.insert_or_assign(position, std::move(*intent));
  } else if (auto* outcome = std::get_if<Outcome>(&record)) {
    // An outcome without an intent before it cannot come from a run; it
    // names no file and is passed over.
    auto it = pending_.find(outcome->position);
    if (it == pending_.end()) return;
    JournalEntry e = FromIntent(std::move(it->second));
    pending_.erase(it);
    e.hasOutcome = true;
    e.reached = outcome->reached;
    e.record.NameFailed = outcome->nameFailed;
    e.record.AttrFailed = outcome->attrFailed;
    e.record.TimeFailed = outcome->timeFailed;
    e.after = outcome->after;
    ready.push_back(std::move(e));
  } else if (auto* taken = std::get_if<TakenBack>(&record)) {
    if (!taken->begun && !takenBack_) takenBack_ = *taken;
  } else if (auto* legacy = std::get_if<LegacyRecord>(&record)) {
    JournalEntry e;
    e.position = legacyPosition_++;
    e.record = std::move(legacy->record);
    e.hasOutcome = true;
    e.after = legacy->after;
    e.legacy = true;
    ready.push_back(std::move(e));
  }
}

std::vector<JournalEntry> EntryPairing::TakeUnpaired() {
  std::vector<JournalEntry> entries;
  entries.reserve(pending_.size());
  for (auto& [position, intent] : pending_) entries.push_back(FromIntent(std::move(intent)));
  pending_.clear();
  return entries;
}

JournalContents ReadJournal(std::string_view bytes) {
  JournalContents c;
  MemorySource source(bytes);
  JournalScanner scanner(source);
  c.header = scanner.ReadHeader();
  c.info = scanner.Header();
  EntryPairing pairing;
  if (c.header == HeaderCheck::Ok) {
    while (std::optional<JournalRecord> record = scanner.Next()) pairing.Add(std::move(*record), c.entries);
  }
  std::vector<JournalEntry> unpaired = pairing.TakeUnpaired();
  c.unpaired = unpaired.size();
  for (JournalEntry& e : unpaired) c.entries.push_back(std::move(e));
  c.takenBack = pairing.TakenBackMark();
  c.end = scanner.End();
  c.wholeRecords = scanner.WholeRecords();
  c.wholeLength = scanner.WholeLength();
  c.tailLength = bytes.size() - std::min<std::uint64_t>(bytes.size(), c.wholeLength);
  return c;
}

}  // namespace namoru
