/*
 * Stores the changes of a run in a binary file and reads them back for undoing. The layout is a
 * header, one chunk tagged 'R' per entry, a trailer tagged 'E' with the entry count, and a CRC-32
 * of everything before it; numbers are little-endian. The writer goes through Create, Write for
 * each entry and then Finish, keeping a running checksum and count. The reader's Open goes through
 * the whole file once to verify it, then rewinds to the first record so that Next can decode
 * entries one by one.
 */
#include "batch/UndoFile.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/Path.h"
#include "engine/os/Os.h"

namespace namoru::batch {
namespace {

// The CR LF, the 0x1A and the lone LF make a copy whose line endings were converted fail the
// comparison in Open.
constexpr char kMagic[16] = {'\x89', 'N', 'A', 'M', 'O', 'R', 'U', '-',
                             'U',    'N', 'D', 'O', '\r', '\n', '\x1a', '\n'};
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 4 + 1 + 1 + 2;
// Two paths of PATH_MAX and the fixed fields fit many times over; a larger
// length can only come from a damaged file, and is not allocated.
constexpr std::uint32_t kMaxPayload = 1u << 20;

// --- Little-endian encoding --------------------------------------------------

void PutU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
void PutU16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// The length goes first and no terminator follows, so a path may hold any byte: "ab" becomes 02 00
// 00 00 61 62.
void PutBytes(std::string& out, const Text& bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out += bytes;
}
// Eight 16-bit fields, 16 bytes in all; Cursor::Time reads them in this same order, so the two
// lists must change together.
void PutTime(std::string& out, const SystemTime& t) {
  for (std::uint16_t v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                          t.wMilliseconds}) {
    PutU16(out, v);
  }
}

// Reads fields from a byte range; any read past its end makes it fail for good.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

  // The lowest byte comes first: 01 02 gives 0x0201, or 513. Size may be at most 8, the width of
  // the result. After a failure it returns 0, so callers can read on and test Ok() once at the
  // end.
  std::uint64_t Uint(std::size_t size) {
    if (!Need(size)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) {
      v |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
    }
    pos_ += size;
    return v;
  }
  Text Bytes() {
    const std::uint64_t size = Uint(4);
    if (!Need(size)) return {};
    Text t(bytes_.substr(pos_, size));
    pos_ += size;
    return t;
  }
  SystemTime Time() {
    SystemTime t;
    for (std::uint16_t* m : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute,
                             &t.wSecond, &t.wMilliseconds}) {
      *m = static_cast<std::uint16_t>(Uint(2));
    }
    return t;
  }
  // A byte other than 0 or 1 fails the cursor, and with it the whole record.
  std::uint8_t Flag() {
    const std::uint64_t v = Uint(1);
    if (v > 1) ok_ = false;
    return static_cast<std::uint8_t>(v);
  }

 private:
  // pos_ never passes the end, so the subtraction cannot wrap, however large a length the file
  // claims. With 3 bytes left, a size of 5 fails, and ok_ then stays false even for a later read
  // that would fit.
  bool Need(std::uint64_t size) {
    if (!ok_ || size > bytes_.size() - pos_) ok_ = false;
    return ok_;
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The field order is the file format: DecodeRecord must read exactly the same sequence, and a
// change here calls for a new kUndoFileVersion. Apart from the bytes of the two paths a record
// takes 157 bytes: 8 for their lengths, 8 for attributes, 96 for times, 5 flags and 40 for the
// file's state afterwards.
std::string EncodeRecord(const UndoEntry& e) {
  const ChangeLog& r = e.record;
  std::string p;
  PutBytes(p, r.OldPath);
  PutBytes(p, r.NewPath);
  PutU32(p, r.OldAttr);
  PutU32(p, r.NewAttr);
  for (const SystemTime* t : {&r.OldMakeTime, &r.NewMakeTime, &r.OldUpdateTime, &r.NewUpdateTime,
                              &r.OldAccessTime, &r.NewAccessTime}) {
    PutTime(p, *t);
  }
  PutU8(p, r.NameFailed);
  PutU8(p, r.AttrFailed);
  PutU8(p, r.TimeFailed);
  PutU8(p, r.TimesRead ? 1 : 0);
  PutU8(p, e.after.known ? 1 : 0);
  for (std::uint64_t v : {e.after.device, e.after.inode, e.after.size}) PutU64(p, v);
  // The signed nanosecond values travel as their 64-bit pattern, so a time before the epoch
  // survives: -1 is written as eight FF bytes.
  PutU64(p, static_cast<std::uint64_t>(e.after.lastWriteNs));
  PutU64(p, static_cast<std::uint64_t>(e.after.statusChangeNs));
  return p;
}

std::optional<UndoEntry> DecodeRecord(std::string_view payload) {
  Cursor c(payload);
  UndoEntry e;
  ChangeLog& r = e.record;
  r.OldPath = c.Bytes();
  r.NewPath = c.Bytes();
  r.OldAttr = static_cast<std::uint32_t>(c.Uint(4));
  r.NewAttr = static_cast<std::uint32_t>(c.Uint(4));
  for (SystemTime* t : {&r.OldMakeTime, &r.NewMakeTime, &r.OldUpdateTime, &r.NewUpdateTime,
                        &r.OldAccessTime, &r.NewAccessTime}) {
    *t = c.Time();
  }
  r.NameFailed = c.Flag();
  r.AttrFailed = c.Flag();
  r.TimeFailed = c.Flag();
  r.TimesRead = c.Flag() != 0;
  e.after.known = c.Flag() != 0;
  e.after.device = c.Uint(8);
  e.after.inode = c.Uint(8);
  e.after.size = c.Uint(8);
  e.after.lastWriteNs = static_cast<std::int64_t>(c.Uint(8));
  e.after.statusChangeNs = static_cast<std::int64_t>(c.Uint(8));
  // Bytes left over are as wrong as bytes missing: either means the payload does not have this
  // layout.
  if (!c.Ok() || !c.AtEnd()) return std::nullopt;
  // A run only ever renames a file within its own folder; a record that says
  // otherwise did not come from a run, and undoing it could move a file away.
  if (r.OldPath.empty() || r.NewPath.empty() ||
      SplitPath(r.OldPath).folder != SplitPath(r.NewPath).folder) {
    return std::nullopt;
  }
  return e;
}

// Reads exactly size bytes, feeding the checksum; false at a short read.
bool ReadExactly(std::FILE* f, std::size_t size, std::string* out, std::uint32_t* crc) {
  out->resize(size);
  if (size != 0 && std::fread(out->data(), 1, size, f) != size) return false;
  if (crc) *crc = Crc32(*crc, out->data(), size);
  return true;
}

std::uint64_t LittleEndian(std::string_view bytes) {
  Cursor c(bytes);
  return c.Uint(bytes.size());
}

enum class Chunk { Record, End, Bad };

// Reads one record or the trailer's tag and count.
Chunk ReadChunk(std::FILE* f, std::string* payload, std::uint64_t* count, std::uint32_t* crc) {
  std::string head;
  if (!ReadExactly(f, 1, &head, crc)) return Chunk::Bad;
  if (head[0] == 'R') {
    if (!ReadExactly(f, 4, &head, crc)) return Chunk::Bad;
    const std::uint64_t size = LittleEndian(head);
    // The limit is tested before ReadExactly resizes the buffer, so a false length never causes a
    // huge allocation.
    if (size > kMaxPayload || !ReadExactly(f, size, payload, crc)) return Chunk::Bad;
    return Chunk::Record;
  }
  if (head[0] == 'E') {
    if (!ReadExactly(f, 8, &head, crc)) return Chunk::Bad;
    *count = LittleEndian(head);
    return Chunk::End;
  }
  return Chunk::Bad;
}

Text Quoted(const Text& path) { return "'" + path + "'"; }

}  // namespace

// Standard reflected CRC-32, one table lookup per byte. Pass 0 to start and the previous result to
// continue: the inversions on entry and exit cancel between calls, so feeding data in pieces gives
// the same value as feeding it at once. The nine characters "123456789" give 0xCBF43926.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// --- Writer -------------------------------------------------------------------

std::unique_ptr<UndoFileWriter> UndoFileWriter::Create(const Text& path, bool timeSetting,
                                                       Text* error) {
  // O_EXCL: an existing file (a link included) is never written over; the run's
  // records may name private paths, hence 0600.
  Result<Fd> fd = TheOs().CreateFile(path, 0600);
  if (!fd) {
    const int err = fd.Error();
    *error = (err == EEXIST ? SysText("取り消しファイルが既にあります（上書きしません）: ")
                            : SysText("取り消しファイルを作成できません: ")) +
             Quoted(path) + (err == EEXIST ? Text() : " (" + Text(std::strerror(err)) + ")");
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd->Get(), "wb");
  if (!file) {
    *error = SysText("取り消しファイルを作成できません: ") + Quoted(path);
    return nullptr;
  }
  fd->Release();  // the stream owns it now
  std::unique_ptr<UndoFileWriter> w(new UndoFileWriter(file));
  std::string header(kMagic, sizeof(kMagic));
  PutU32(header, kUndoFileVersion);
  PutU8(header, timeSetting ? 1 : 0);
  PutU8(header, ActiveCodePage() == CodePage::Cp932 ? 1 : 0);
  PutU16(header, 0);
  // The header goes through Put so that the checksum covers it too, as Open expects.
  if (!w->Put(header)) {
    *error = SysText("取り消しファイルに書き込めません: ") + Quoted(path);
    return nullptr;
  }
  return w;
}

// Without Finish the file ends with no trailer, and Open refuses it as damaged.
UndoFileWriter::~UndoFileWriter() {
  if (file_) std::fclose(file_);
}

// A failure sticks: later calls write nothing and return false. True may only mean that the stream
// has buffered the bytes; a full disk can surface as late as Finish.
bool UndoFileWriter::Put(const std::string& bytes) {
  if (ok_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) ok_ = false;
  crc_ = Crc32(crc_, bytes.data(), bytes.size());
  return ok_;
}

bool UndoFileWriter::Write(const UndoEntry& entry) {
  const std::string payload = EncodeRecord(entry);
  std::string chunk;
  PutU8(chunk, 'R');
  PutU32(chunk, static_cast<std::uint32_t>(payload.size()));
  chunk += payload;
  ++count_;
  return Put(chunk);
}

// Call it once, after the last Write: it closes the stream, and clearing file_ keeps the
// destructor from closing it again.
bool UndoFileWriter::Finish() {
  std::string trailer;
  PutU8(trailer, 'E');
  PutU64(trailer, count_);
  Put(trailer);
  std::string checksum;
  // Taken after the trailer has been put, so the checksum covers the tag and the count but not
  // itself.
  PutU32(checksum, crc_);
  Put(checksum);
  // fflush hands the buffered bytes to the system and fsync then pushes them to the device; in the
  // other order fsync would miss what is still in the buffer.
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) ok_ = false;
  if (std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  return ok_;
}

// --- Reader -------------------------------------------------------------------

std::unique_ptr<UndoFileReader> UndoFileReader::Open(const Text& path, Text* error) {
  // O_NONBLOCK: a FIFO or device named by mistake must not hang the undo.
  Result<Fd> fd = TheOs().OpenToRead(path, Wait::No);
  std::FILE* file = fd ? ::fdopen(fd->Get(), "rb") : nullptr;
  if (!file) {
    // If fd holds a descriptor, it was fdopen that failed and errno has the reason; otherwise the
    // error comes from the open itself.
    const int err = fd ? errno : fd.Error();
    *error = SysText("取り消しファイルを開けません: ") + Quoted(path) + " (" +
             std::strerror(err) + ")";
    return nullptr;
  }
  fd->Release();  // the stream owns it now
  // From here the reader owns the stream, so each early return below closes it.
  std::unique_ptr<UndoFileReader> r(new UndoFileReader(file));
  const Text damaged = Quoted(path) + SysText(" は壊れているため使えません（何も変更していません）");

  std::uint32_t crc = 0;
  std::string header;
  if (!ReadExactly(file, kHeaderSize, &header, &crc) ||
      header.compare(0, sizeof(kMagic), kMagic, sizeof(kMagic)) != 0) {
    *error = Quoted(path) + SysText(" は namoru-batch の取り消しファイルではありません（何も変更していません）");
    return nullptr;
  }
  Cursor c(std::string_view(header).substr(sizeof(kMagic)));
  const std::uint64_t version = c.Uint(4);
  const std::uint64_t timeSetting = c.Uint(1);
  c.Uint(1);  // code page of the run: informative only, paths are kept as bytes
  // Tested before the records and the checksum, so that a file in another format is reported as
  // such and not as damaged.
  if (version != kUndoFileVersion) {
    *error = Quoted(path) + SysText(" はこの版では読めない取り消しファイルです（版 ") +
             std::to_string(version) + SysText("、何も変更していません）");
    return nullptr;
  }
  if (timeSetting > 1) {
    *error = damaged;
    return nullptr;
  }

  // The whole file is checked before the first record is handed out, so a
  // damaged file undoes nothing rather than part of a run.
  std::uint64_t records = 0, count = 0;
  std::string payload;
  for (;;) {
    const Chunk chunk = ReadChunk(file, &payload, &count, &crc);
    if (chunk == Chunk::Bad || (chunk == Chunk::Record && !DecodeRecord(payload))) {
      *error = damaged;
      return nullptr;
    }
    if (chunk == Chunk::End) break;
    ++records;
  }
  std::string stored;
  // The stored checksum is read with no crc pointer because it does not cover itself. The count
  // must match the records seen, and a single byte after the checksum makes the file invalid.
  if (!ReadExactly(file, 4, &stored, nullptr) || LittleEndian(stored) != crc || count != records ||
      std::fgetc(file) != EOF) {
    *error = damaged;
    return nullptr;
  }
  // Back to the first record, at byte 24; a successful fseek also clears the end-of-file mark that
  // fgetc has just set, so Next can read again.
  if (std::fseek(file, static_cast<long>(kHeaderSize), SEEK_SET) != 0) {
    *error = damaged;
    return nullptr;
  }
  r->timeSetting_ = timeSetting == 1;
  r->count_ = count;
  return r;
}

UndoFileReader::~UndoFileReader() {
  if (file_) std::fclose(file_);
}

std::optional<UndoEntry> UndoFileReader::Next() {
  // The count stops reading before the trailer is reached. No checksum is computed this time,
  // since Open has compared it already. An empty result stands for the end as well as for a chunk
  // that can no longer be read or decoded.
  if (read_ >= count_) return std::nullopt;
  std::string payload;
  std::uint64_t count = 0;
  if (ReadChunk(file_, &payload, &count, nullptr) != Chunk::Record) return std::nullopt;
  ++read_;
  return DecodeRecord(payload);
}

}  // namespace namoru::batch
