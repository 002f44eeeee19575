#include "JournalFormat.h"

#include <array>
#include <cstring>

#include "engine/LittleEndian.h"
#include "engine/Path.h"

namespace namoru {
namespace {

constexpr char kMagic[kMagicSize] = {'\x89', 'N', 'A', 'M', 'O', 'R', 'U', '-',
                                     'U',    'N', 'D', 'O', '\r', '\n', '\x1a', '\n'};

constexpr char kIntentKind = 'I';
constexpr char kOutcomeKind = 'O';
constexpr char kTakenBackKind = 'U';
constexpr char kUndoBegunKind = 'B';

// --- Little-endian encoding ------------------------------------------------------

// Appends to a string it is given (a run's group of records goes into one).
// The string is grown ahead of the writing and each field stored through a
// pointer, a store or two where an append would be a call; when the writer
// goes, the string is cut back to what was written.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), pos_(out.size()) {}
  ~Writer() { out_.resize(pos_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void U8(std::uint8_t v) { *Take(1) = static_cast<char>(v); }
  void U16(std::uint16_t v) { Put<2>(v); }
  void U32(std::uint32_t v) { Put<4>(v); }
  void U64(std::uint64_t v) { Put<8>(v); }
  void I64(std::int64_t v) { Put<8>(static_cast<std::uint64_t>(v)); }
  void Flag(bool v) { U8(v ? 1 : 0); }
  void Bytes(std::string_view bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(Take(bytes.size()), bytes.data(), bytes.size());
  }
  void Identity(const FileIdentity& id) {
    U64(id.device);
    U64(id.inode);
    U64(id.size);
    I64(id.lastWriteNs);
    I64(id.statusChangeNs);
  }
  // Where the string's next byte goes, and the bytes written from a position.
  std::size_t Size() const { return pos_; }
  char* At(std::size_t pos) { return out_.data() + pos; }

 private:
  template <std::size_t N>
  void Put(std::uint64_t v) {
    StoreLittleEndian<N>(Take(N), v);
  }
  // n bytes at the end of what is written, the string grown first where it
  // holds fewer.
  char* Take(std::size_t n) {
    if (n > out_.size() - pos_) Grow(n);
    char* p = out_.data() + pos_;
    pos_ += n;
    return p;
  }
  void Grow(std::size_t n);
  static constexpr std::size_t kAhead = 512;  // more than a record without its paths
  std::string& out_;
  std::size_t pos_;
};

// Out of the way of the writing: once a record, or for a long path.
void Writer::Grow(std::size_t n) { out_.resize(pos_ + n + kAhead); }

// Reads fields from a byte range; any read past its end, or any value out of
// its range, makes it fail for good. A cursor that does not keep bytes checks
// every field as well but copies no byte string out: that is all a check of
// the whole journal needs of a record.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes, bool keepBytes = true) : bytes_(bytes), keepBytes_(keepBytes) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  void Fail() { ok_ = false; }

  template <std::size_t N>
  std::uint64_t Uint() {
    if (!Need(N)) return 0;
    const std::uint64_t v = LoadLittleEndian<N>(bytes_.data() + pos_);
    pos_ += N;
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Uint<1>()); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Uint<2>()); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Uint<4>()); }
  std::uint64_t U64() { return Uint<8>(); }
  std::int64_t I64() { return static_cast<std::int64_t>(Uint<8>()); }
  bool Flag() {
    const std::uint8_t v = U8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  // A byte string into `into` (where bytes are kept); the bytes read either way.
  std::string_view Bytes(Text& into) {
    const std::uint64_t size = Uint<4>();
    if (!Need(size)) return {};
    const std::string_view bytes = bytes_.substr(pos_, static_cast<std::size_t>(size));
    pos_ += static_cast<std::size_t>(size);
    if (keepBytes_) into.assign(bytes);
    return bytes;
  }
  SystemTime Calendar() {
    SystemTime t;
    for (std::uint16_t* m : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute,
                             &t.wSecond, &t.wMilliseconds}) {
      *m = U16();
    }
    return t;
  }
  FileIdentity Identity() {
    FileIdentity id;
    id.device = U64();
    id.inode = U64();
    id.size = U64();
    id.lastWriteNs = I64();
    id.statusChangeNs = I64();
    return id;
  }

 private:
  bool Need(std::uint64_t size) {
    if (!ok_ || size > bytes_.size() - pos_) ok_ = false;
    return ok_;
  }
  std::string_view bytes_;
  bool keepBytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// --- The planned record ---------------------------------------------------------------

// Paths and attribute words: what version 2 keeps of the plan.
void PutPlanned(Writer& w, const ChangeLog& r) {
  w.Bytes(r.OldPath);
  w.Bytes(r.NewPath);
  w.U32(r.OldAttr);
  w.U32(r.NewAttr);
}

void GetPlanned(Cursor& c, ChangeLog& r) {
  const std::string_view oldPath = c.Bytes(r.OldPath);
  const std::string_view newPath = c.Bytes(r.NewPath);
  r.OldAttr = c.U32();
  r.NewAttr = c.U32();
  if (oldPath.empty() || newPath.empty()) c.Fail();
}

// Version 1 kept the six calendar times as well.
void GetLegacyPlanned(Cursor& c, ChangeLog& r) {
  GetPlanned(c, r);
  for (SystemTime* t : {&r.OldMakeTime, &r.NewMakeTime, &r.OldUpdateTime, &r.NewUpdateTime,
                        &r.OldAccessTime, &r.NewAccessTime}) {
    *t = c.Calendar();
  }
}

void PutSnapshot(Writer& w, const FileSnapshot& s) {
  w.Identity(s.identity);
  w.U32(s.mode);
  w.I64(s.lastAccessNs);
  w.U8(static_cast<std::uint8_t>(s.dosAttribState));
  w.Bytes(s.dosAttrib);
  w.U8(static_cast<std::uint8_t>((s.nativeAttrib ? 1 : 0) | (s.nativeCreation ? 2 : 0)));
  w.U32(s.nativeAttrib.value_or(0));
  w.U64(s.nativeCreation.value_or(0));
}

FileSnapshot GetSnapshot(Cursor& c) {
  FileSnapshot s;
  s.identity = c.Identity();
  s.mode = c.U32();
  s.lastAccessNs = c.I64();
  const std::uint8_t state = c.U8();
  if (state > static_cast<std::uint8_t>(StoredState::Unreadable)) c.Fail();
  s.dosAttribState = static_cast<StoredState>(state);
  const std::string_view stored = c.Bytes(s.dosAttrib);
  if (s.dosAttribState != StoredState::Present && !stored.empty()) c.Fail();
  const std::uint8_t native = c.U8();
  if (native > 3) c.Fail();
  const std::uint32_t word = c.U32();
  const std::uint64_t creation = c.U64();
  if (native & 1) s.nativeAttrib = word;
  if (native & 2) s.nativeCreation = creation;
  return s;
}

void PutIntent(Writer& w, std::uint64_t position, const ChangeLog& planned,
               const std::optional<std::int64_t>& plannedLastWriteNs, const FileSnapshot* before) {
  w.U64(position);
  PutPlanned(w, planned);
  w.Flag(planned.TimesRead);
  w.Flag(plannedLastWriteNs.has_value());
  w.I64(plannedLastWriteNs.value_or(0));
  w.Flag(before != nullptr);
  if (before) PutSnapshot(w, *before);
}

std::optional<Intent> GetIntent(Cursor& c) {
  Intent i;
  i.position = c.U64();
  GetPlanned(c, i.planned);
  i.planned.TimesRead = c.Flag();
  const bool lastWriteKnown = c.Flag();
  const std::int64_t lastWrite = c.I64();
  if (lastWriteKnown) i.plannedLastWriteNs = lastWrite;
  if (c.Flag()) i.before = GetSnapshot(c);
  if (!c.Ok()) return std::nullopt;
  return i;
}

void PutOutcome(Writer& w, const Outcome& o) {
  w.U64(o.position);
  w.Flag(o.reached);
  w.Flag(o.nameFailed != 0);
  w.Flag(o.attrFailed != 0);
  w.Flag(o.timeFailed != 0);
  w.Flag(o.after.has_value());
  w.Identity(o.after.value_or(FileIdentity{}));
}

std::optional<Outcome> GetOutcome(Cursor& c) {
  Outcome o;
  o.position = c.U64();
  o.reached = c.Flag();
  o.nameFailed = c.Flag() ? 1 : 0;
  o.attrFailed = c.Flag() ? 1 : 0;
  o.timeFailed = c.Flag() ? 1 : 0;
  const bool known = c.Flag();
  const FileIdentity after = c.Identity();
  if (known) o.after = after;
  if (!c.Ok()) return std::nullopt;
  return o;
}

void PutTakenBack(Writer& w, const TakenBack& t) {
  w.I64(t.whenNs);
  w.U8(static_cast<std::uint8_t>(t.by));
}

std::optional<TakenBack> GetTakenBack(Cursor& c) {
  TakenBack t;
  t.whenNs = c.I64();
  const std::uint8_t by = c.U8();
  if (by > static_cast<std::uint8_t>(TakenBackBy::Window)) c.Fail();
  t.by = static_cast<TakenBackBy>(by);
  if (!c.Ok()) return std::nullopt;
  return t;
}

}  // namespace

std::string_view JournalMagic() { return std::string_view(kMagic, sizeof kMagic); }

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  // Slicing by eight: eight tables, eight bytes a step; the same CRC-32
  // (IEEE 802.3, reflected) as a byte at a time.
  static const std::array<std::array<std::uint32_t, 256>, 8> tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t s = 1; s < 8; ++s) {
      for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  while (size >= 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                     std::uint32_t{p[3]} << 24);
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^
          tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string EncodeJournalHeader(const JournalHeader& h) {
  std::string out(kMagic, sizeof kMagic);
  {
    Writer w(out);  // cuts out back as it goes, before out is returned
    w.U32(kJournalVersion);
    w.U8(h.codePage == CodePage::Cp932 ? 1 : 0);
    w.U8(h.timeSetting ? 1 : 0);
    w.U16(0);
    w.I64(h.startedNs);
    w.U32(Crc32(0, w.At(0), w.Size()));
  }
  return out;
}

namespace {

// Frames the payload that put appends: kind, length, payload, checksum, all
// appended to out in place.
template <class Put>
void AppendRecord(std::string& out, char kind, Put put) {
  Writer w(out);
  const std::size_t start = w.Size();
  w.U8(static_cast<std::uint8_t>(kind));
  w.U32(0);  // the length, once known
  put(w);
  const auto length = static_cast<std::uint32_t>(w.Size() - start - 5);
  char* framed = w.At(start);
  StoreLittleEndian<4>(framed + 1, length);
  w.U32(Crc32(0, framed, w.Size() - start));
}

}  // namespace

void AppendIntentRecord(std::string& out, std::uint64_t position, const ChangeLog& planned,
                        const std::optional<std::int64_t>& plannedLastWriteNs, const FileSnapshot* before) {
  AppendRecord(out, kIntentKind, [&](Writer& w) { PutIntent(w, position, planned, plannedLastWriteNs, before); });
}

void AppendOutcomeRecord(std::string& out, const Outcome& outcome) {
  AppendRecord(out, kOutcomeKind, [&](Writer& w) { PutOutcome(w, outcome); });
}

std::string EncodeJournalRecord(const JournalRecord& record) {
  std::string out;
  if (const auto* i = std::get_if<Intent>(&record)) {
    AppendIntentRecord(out, i->position, i->planned, i->plannedLastWriteNs, i->before ? &*i->before : nullptr);
  } else if (const auto* o = std::get_if<Outcome>(&record)) {
    AppendRecord(out, kOutcomeKind, [&](Writer& w) { PutOutcome(w, *o); });
  } else if (const auto* t = std::get_if<TakenBack>(&record)) {
    AppendRecord(out, t->begun ? kUndoBegunKind : kTakenBackKind, [&](Writer& w) { PutTakenBack(w, *t); });
  }
  // Version 1 records are read, never written.
  return out;
}

std::size_t JournalHeaderSize(std::uint32_t version) {
  return version == kJournalVersion ? kJournalHeaderSize : kLegacyHeaderSize;
}

HeaderCheck DecodeJournalHeader(std::string_view bytes, JournalHeader* header) {
  if (bytes.size() < kMagicSize + 4 || bytes.substr(0, kMagicSize) != JournalMagic()) {
    return HeaderCheck::NotJournal;
  }
  Cursor c(bytes.substr(kMagicSize));
  *header = JournalHeader{};
  header->version = c.U32();
  if (header->version != kJournalVersion && header->version != kLegacyUndoVersion) {
    return HeaderCheck::UnknownVersion;
  }
  if (bytes.size() < JournalHeaderSize(header->version)) return HeaderCheck::Damaged;
  if (header->version == kLegacyUndoVersion) {
    const std::uint8_t timeSetting = c.U8();
    const std::uint8_t codePage = c.U8();
    c.U16();
    if (timeSetting > 1 || codePage > 1) return HeaderCheck::Damaged;
    header->timeSetting = timeSetting == 1;
    header->codePage = codePage == 1 ? CodePage::Cp932 : CodePage::Utf8;
    return HeaderCheck::Ok;
  }
  const std::uint8_t codePage = c.U8();
  const std::uint8_t flags = c.U8();
  const std::uint16_t zero = c.U16();
  header->startedNs = c.I64();
  const std::uint32_t crc = c.U32();
  if (!c.Ok() || codePage > 1 || flags > 1 || zero != 0 ||
      crc != Crc32(0, bytes.data(), kJournalHeaderSize - 4)) {
    return HeaderCheck::Damaged;
  }
  header->codePage = codePage == 1 ? CodePage::Cp932 : CodePage::Utf8;
  header->timeSetting = (flags & 1) != 0;
  return HeaderCheck::Ok;
}

namespace {

std::optional<JournalRecord> Decode(char kind, Cursor& c) {
  std::optional<JournalRecord> record;
  switch (kind) {
    case kIntentKind:
      if (auto i = GetIntent(c)) record = std::move(*i);
      break;
    case kOutcomeKind:
      if (auto o = GetOutcome(c)) record = *o;
      break;
    case kTakenBackKind:
    case kUndoBegunKind:
      if (auto t = GetTakenBack(c)) {
        t->begun = kind == kUndoBegunKind;
        record = *t;
      }
      break;
    default:
      break;
  }
  if (!c.Ok() || !c.AtEnd()) return std::nullopt;
  return record;
}

}  // namespace

std::optional<JournalRecord> DecodeJournalPayload(char kind, std::string_view payload) {
  Cursor c(payload);
  return Decode(kind, c);
}

std::optional<RecordGist> SkimJournalPayload(char kind, std::string_view payload) {
  Cursor c(payload, /*keepBytes=*/false);
  const std::optional<JournalRecord> record = Decode(kind, c);
  if (!record) return std::nullopt;
  RecordGist gist;
  if (const auto* i = std::get_if<Intent>(&*record)) {
    gist.kind = RecordGist::Kind::Intent;
    gist.position = i->position;
  } else if (const auto* o = std::get_if<Outcome>(&*record)) {
    gist.kind = RecordGist::Kind::Outcome;
    gist.position = o->position;
    gist.reached = o->reached;
  } else if (const auto* t = std::get_if<TakenBack>(&*record)) {
    gist.kind = RecordGist::Kind::TakenBack;
    gist.mark = *t;
  }
  return gist;
}

std::optional<LegacyRecord> DecodeLegacyPayload(std::string_view payload) {
  Cursor c(payload);
  LegacyRecord e;
  ChangeLog& r = e.record;
  GetLegacyPlanned(c, r);
  r.NameFailed = c.Flag() ? 1 : 0;
  r.AttrFailed = c.Flag() ? 1 : 0;
  r.TimeFailed = c.Flag() ? 1 : 0;
  r.TimesRead = c.Flag();
  const bool known = c.Flag();
  const FileIdentity after = c.Identity();
  if (known) e.after = after;
  if (!c.Ok() || !c.AtEnd()) return std::nullopt;
  // A run only ever renames a file within its own folder; a record that says
  // otherwise did not come from a run, and undoing it could move a file away.
  if (SplitPath(r.OldPath).folder != SplitPath(r.NewPath).folder) return std::nullopt;
  return e;
}

}  // namespace namoru
