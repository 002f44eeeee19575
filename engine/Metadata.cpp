/*
 * Finds the date a photo or movie was taken and reads single metadata values as text. FileMetadata
 * reads a first block of the file and tries the cheapest way first: a small parser for Exif in a
 * JPEG or TIFF block, then the movie header, and last Exiv2, which reads through LayerIo. The
 * small parser gives up on whatever is not plain, which leaves the file to the later ways. The
 * block, the Exiv2 reading and the date are kept for later calls. Each way yields a DateTaken,
 * whose optional zone offset LocalTimeTaken uses to reach local time.
 */
#include "Metadata.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

// Exiv2 0.27's interface hands images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "FileTime.h"
#include "LittleEndian.h"
#include "Targets.h"
#include "os/Os.h"

namespace namoru {
namespace {

// --- Dates as text -----------------------------------------------------------------

bool Digits(std::string_view text, std::size_t at, std::size_t count, int* value) {
  // On every failure value is left as it was.
  if (at + count > text.size()) return false;
  int v = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    const char c = text[k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// The result is a view of the caller's characters, which must outlive it.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// "+hh:mm" or "-hh:mm" as minutes east of UTC.
std::optional<int> ParseOffset(std::string_view text) {
  int hours = 0, minutes = 0;
  // The length is tested first, so the fixed positions exist.
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':' || !Digits(text, 1, 2, &hours) ||
      !Digits(text, 4, 2, &minutes) || hours > 14 || minutes > 59) {
    return std::nullopt;
  }
  const int east = hours * 60 + minutes;
  // The sign covers hours and minutes together: "-03:30" is -(180 + 30) = -210.
  return text[0] == '-' ? -east : east;
}

// Milliseconds from sub-second digits: "5" is 500, "123456" is 123.
std::optional<int> ParseSubSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int ms = 0, scale = 100;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    ms += (c - '0') * scale;
    // The scale runs 100, 10, 1, 0, so digits after the third add nothing but must still be
    // digits.
    scale /= 10;
  }
  return ms;
}

// --- Reading numbers from bytes ---------------------------------------------------

struct Bytes {
  // Borrowed: the block must outlive this view and every text taken from it.
  const unsigned char* data;
  std::size_t size;
  bool little;

  // Compared by subtraction, since at + count could wrap for an offset that was read from the
  // file.
  bool Has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
  // The N-byte number at, in the structure's byte order.
  template <std::size_t N>
  std::optional<std::uint32_t> Number(std::size_t at) const {
    if (!Has(at, N)) return std::nullopt;
    return static_cast<std::uint32_t>(little ? LoadLittleEndian<N>(reinterpret_cast<const char*>(data + at))
                                             : FromBigEndian(data + at, N));
  }
  std::optional<std::uint32_t> U16(std::size_t at) const { return Number<2>(at); }
  std::optional<std::uint32_t> U32(std::size_t at) const { return Number<4>(at); }
};

// --- Exif in a TIFF structure ------------------------------------------------------

constexpr std::uint32_t kExifIfdPointer = 0x8769;
constexpr std::uint32_t kTypeAscii = 2, kTypeLong = 4, kTypeIfd = 13;

// Views into the TIFF block, valid only as long as its bytes. An absent tag leaves its slot empty,
// whereas one that cannot be read makes ReadExifDates give nothing at all.
struct ExifDates {
  std::optional<std::string_view> original, originalSub, originalOffset;
  std::optional<std::string_view> digitized, digitizedSub, digitizedOffset;
};

// The entries of the IFD at offset: calls take(tag, type, count, offset of the value field).
template <class Take>
bool ForEachEntry(const Bytes& tiff, std::size_t offset, Take&& take) {
  const std::optional<std::uint32_t> count = tiff.U16(offset);
  // An entry takes 12 bytes: tag at 0, type at 2, count at 4 and value field at 8. The whole table
  // is checked here, which is why the loop may dereference each number without a test.
  if (!count || *count == 0 || !tiff.Has(offset + 2, std::size_t{*count} * 12)) return false;
  for (std::size_t k = 0; k < *count; ++k) {
    const std::size_t entry = offset + 2 + k * 12;
    take(*tiff.U16(entry), *tiff.U16(entry + 2), *tiff.U32(entry + 4), entry + 8);
  }
  return true;
}

// An ASCII value up to its first NUL; nothing for another type or a value
// outside the structure.
std::optional<std::string_view> AsciiAt(const Bytes& tiff, std::uint32_t type, std::uint32_t count,
                                        std::size_t field) {
  if (type != kTypeAscii || count == 0) return std::nullopt;
  std::size_t at = field;
  // A value of up to four bytes sits in the field itself; a longer one lies at the offset the
  // field holds. A full Exif date has a count of 20, its 19 characters and a NUL, so it is reached
  // through the offset.
  if (count > 4) {
    const std::optional<std::uint32_t> offset = tiff.U32(field);
    if (!offset) return std::nullopt;
    at = *offset;
  }
  if (!tiff.Has(at, count)) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(tiff.data + at), count);
  // Without a NUL, find gives npos and substr keeps all count characters.
  return text.substr(0, text.find('\0'));
}

// Goes from the header to the first directory, from there to the Exif directory, and collects six
// tags. Anything irregular gives nothing instead of a partial result, so that the caller can turn
// to a more thorough reader.
std::optional<ExifDates> ReadExifDates(const unsigned char* data, std::size_t size) {
  if (size < 8) return std::nullopt;
  // The first letter alone picks the byte order here; the test that follows demands that both
  // letters agree and that 42 reads correctly in that order.
  Bytes tiff{data, size, data[0] == 'I'};
  if (!((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')) || tiff.U16(2) != 42u) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> ifd0 = tiff.U32(4);
  if (!ifd0) return std::nullopt;
  std::optional<std::uint32_t> exifIfd;
  bool pointerBad = false;
  if (!ForEachEntry(tiff, *ifd0, [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::size_t field) {
        if (tag != kExifIfdPointer) return;
        // A second pointer, another type or another count is ambiguous. The callback cannot stop
        // the loop in ForEachEntry, so a flag carries the refusal out.
        if ((type != kTypeLong && type != kTypeIfd) || count != 1 || exifIfd) {
          pointerBad = true;
          return;
        }
        exifIfd = tiff.U32(field);
      })) {
    return std::nullopt;
  }
  // A pointer back to the first directory would have the same table read again as if it were the
  // Exif one.
  if (pointerBad || !exifIfd || *exifIfd == *ifd0) return std::nullopt;
  ExifDates dates;
  bool bad = false;
  const auto keep = [&](std::optional<std::string_view>& slot, std::uint32_t type, std::uint32_t count,
                        std::size_t field) {
    if (slot) bad = true;  // twice: left to Exiv2
    slot = AsciiAt(tiff, type, count, field);
    // A tag that is there but unreadable must not pass for an absent one: with DateTimeOriginal
    // lost that way, FirstReadable would settle for DateTimeDigitized.
    if (!slot) bad = true;
  };
  if (!ForEachEntry(tiff, *exifIfd, [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::size_t field) {
        switch (tag) {
          case 0x9003: keep(dates.original, type, count, field); break;
          case 0x9004: keep(dates.digitized, type, count, field); break;
          case 0x9291: keep(dates.originalSub, type, count, field); break;
          case 0x9292: keep(dates.digitizedSub, type, count, field); break;
          case 0x9011: keep(dates.originalOffset, type, count, field); break;
          case 0x9012: keep(dates.digitizedOffset, type, count, field); break;
          default: break;
        }
      })) {
    return std::nullopt;
  }
  if (bad) return std::nullopt;
  return dates;
}

// DateTimeOriginal, else DateTimeDigitized; nothing where neither reads.
std::optional<DateTaken> FirstReadable(const ExifDates& d) {
  // Missing sub-seconds or offset go in as empty text, which ParseExifDate turns into 0 ms and no
  // zone. An original date that does not parse lets the digitized one have its turn.
  if (d.original) {
    DateTaken t = ParseExifDate(*d.original, d.originalSub.value_or(""), d.originalOffset.value_or(""));
    if (t.status == DateTaken::Status::Found) return t;
  }
  if (d.digitized) {
    DateTaken t = ParseExifDate(*d.digitized, d.digitizedSub.value_or(""), d.digitizedOffset.value_or(""));
    if (t.status == DateTaken::Status::Found) return t;
  }
  return std::nullopt;
}

// The date taken of a TIFF structure; nothing where it is none or the date is
// not plainly there.
std::optional<DateTaken> TiffDateTaken(const unsigned char* data, std::size_t size) {
  const std::optional<ExifDates> dates = ReadExifDates(data, size);
  if (!dates) return std::nullopt;
  return FirstReadable(*dates);
}

// Steps from marker to marker, starting after the two-byte start of image that FastDateTaken has
// checked. The block may end before the file does; a segment reaching past it ends the search with
// nothing.
std::optional<DateTaken> FastJpeg(const unsigned char* p, std::size_t n) {
  std::size_t i = 2;
  // The markers before the image data, as far as the block holds them.
  for (int markers = 0; markers < 256; ++markers) {
    if (i + 4 > n || p[i] != 0xFF) return std::nullopt;
    while (i + 4 <= n && p[i + 1] == 0xFF) ++i;  // fill bytes
    if (i + 4 > n) return std::nullopt;
    const unsigned char marker = p[i + 1];
    // Image data or the end of the image: the header segments are over, so no Exif segment was
    // found.
    if (marker == 0xDA || marker == 0xD9 || marker == 0x00) return std::nullopt;
    // These markers stand alone, with no length after them, so only their two bytes are skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    const std::size_t length = FromBigEndian(p + i + 2, 2);
    // The length counts its own two bytes but not the marker. With a length of 8 the segment holds
    // 6 bytes, and the next marker is at i + 10.
    if (length < 2 || i + 2 + length > n) return std::nullopt;
    const unsigned char* segment = p + i + 4;
    const std::size_t size = length - 2;
    // Offsets in the TIFF structure count from its own first byte, so the six-byte prefix is cut
    // off before parsing.
    if (marker == 0xE1 && size >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      // The first Exif segment is the one Exiv2 reads as well.
      return TiffDateTaken(segment + 6, size - 6);
    }
    i += 2 + length;
  }
  return std::nullopt;
}

// --- Movies --------------------------------------------------------------------------

bool IsImageBrand(const unsigned char* brand) {
  // Compared as four raw bytes, so case and trailing blanks count. The caller must have four bytes
  // at brand.
  static constexpr std::array<const char*, 18> kImages = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                          "mif1", "msf1", "avif", "avis", "avio", "crx ",
                                                          "jxl ", "miaf", "MiHE", "MiHA", "MiHB", "MiPr"};
  for (const char* b : kImages) {
    if (std::memcmp(brand, b, 4) == 0) return true;
  }
  return false;
}

// Seconds from 1904-01-01 (a movie header's epoch) to 1601-01-01.
constexpr std::int64_t k1601To1904Seconds = 9561628800LL;

// Positions count from the start of the file. The size includes the header, and payload is where
// the content begins, 8 or 16 bytes after start.
struct Box {
  std::uint64_t start = 0, size = 0, payload = 0;
  char type[4] = {};
};

// The box at offset within [.., end); nothing where its header does not fit or lies.
std::optional<Box> BoxAt(const ReadBytesAt& read, std::uint64_t offset, std::uint64_t end) {
  unsigned char h[16];
  // The first test keeps end - offset from wrapping in the second.
  if (offset > end || end - offset < 8 || read(offset, h, 8) != 8) return std::nullopt;
  Box box;
  box.start = offset;
  box.size = FromBigEndian(h, 4);
  std::memcpy(box.type, h + 4, 4);
  box.payload = offset + 8;
  // A size of 1 means that the real one follows the type as 64 bits, which makes the header 16
  // bytes long.
  if (box.size == 1) {
    if (end - offset < 16 || read(offset + 8, h + 8, 8) != 8) return std::nullopt;
    box.size = FromBigEndian(h + 8, 8);
    box.payload = offset + 16;
  } else if (box.size == 0) {
    box.size = end - offset;  // to the end of its container
  }
  // A box must cover its own header and stay inside its container. The first condition also keeps
  // FindBox moving, as each step is then at least 8 bytes.
  if (box.size < box.payload - offset || box.size > end - offset) return std::nullopt;
  return box;
}

// The first box of the given type among those in [begin, end).
std::optional<Box> FindBox(const ReadBytesAt& read, std::uint64_t begin, std::uint64_t end, const char* type) {
  std::uint64_t at = begin;
  // The limit bounds the number of reads when a file consists of very many tiny boxes.
  for (int boxes = 0; boxes < 4096 && at < end; ++boxes) {
    const std::optional<Box> box = BoxAt(read, at, end);
    // Without a valid size there is no telling where the next box begins, so the search ends.
    if (!box) return std::nullopt;
    if (std::memcmp(box->type, type, 4) == 0) return box;
    at += box->size;
  }
  return std::nullopt;
}

// --- Exiv2 -----------------------------------------------------------------------------

void StartExiv2() {
  // Both settings are global to Exiv2. The flag makes them take effect once, even when several
  // threads arrive together, and a late caller waits until they are done.
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::enableBMFF(true);  // HEIF, AVIF and CR3
  });
}

// Exiv2's input over a file open in the layer: every read a pread through the
// layer, the first block served from what was read of it already.
class LayerIo : public Exiv2::BasicIo {
 public:
  LayerIo(const Fd& fd, std::uint64_t size, const std::string& head) : fd_(fd), size_(size), head_(head) {}

  int open() override {
    pos_ = 0;
    eof_ = false;
    return 0;
  }
  int close() override { return 0; }
  // Read-only: writes accept no bytes and putb reports EOF, so Exiv2 cannot change the file
  // through this object.
  long write(const Exiv2::byte*, long) override { return 0; }
  long write(Exiv2::BasicIo&) override { return 0; }
  int putb(Exiv2::byte) override { return EOF; }
  Exiv2::DataBuf read(long count) override {
    // A length read from the file is checked against it before anything is
    // allocated for it.
    if (count < 0 || static_cast<std::uint64_t>(count) > size_) throw Exiv2::Error(Exiv2::kerInvalidMalloc);
    Exiv2::DataBuf buffer(count);
    const long n = read(buffer.pData_, count);
    if (n < 0) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    // A short read leaves the end of the buffer unfilled; the smaller size tells Exiv2 how much
    // counts.
    buffer.size_ = n;
    return buffer;
  }
  long read(Exiv2::byte* buffer, long count) override {
    if (count <= 0) return 0;
    const std::size_t n = ReadAt(pos_, buffer, static_cast<std::size_t>(count));
    pos_ += n;
    // Only a read that falls short sets the flag. With 10 bytes in the file, reading 2 from
    // position 8 does not set it, but the next read does.
    if (n < static_cast<std::size_t>(count)) eof_ = true;
    return static_cast<long>(n);
  }
  int getb() override {
    Exiv2::byte b;
    return read(&b, 1) == 1 ? b : EOF;
  }
  void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }
  int seek(int64_t offset, Position from) override {
    std::int64_t base = 0;
    if (from == cur) base = static_cast<std::int64_t>(pos_);
    if (from == end) base = static_cast<std::int64_t>(size_);
    // Tested before the addition, because signed overflow is undefined.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) return 1;
    const std::int64_t to = base + offset;
    if (to < 0) return 1;
    // The position just behind the last byte is allowed: in a file of 100 bytes, 100 succeeds and
    // 101 fails. On failure the position stays where it was.
    if (static_cast<std::uint64_t>(to) > size_) {
      eof_ = true;
      return 1;
    }
    pos_ = static_cast<std::uint64_t>(to);
    eof_ = false;
    return 0;
  }
  // Stands in for a mapping with a copy in memory. The pointer is good until munmap() or the end
  // of this object.
  Exiv2::byte* mmap(bool writeable) override {
    if (writeable || size_ > kLargestMapped) throw Exiv2::Error(Exiv2::kerCallFailed, "mmap");
    // A complete copy is handed out again without another read.
    if (mapped_.size() != size_) {
      mapped_.resize(size_);
      if (ReadAt(0, mapped_.data(), mapped_.size()) != mapped_.size()) {
        // Otherwise the zeros behind a short read would pass for file content, and the size test
        // above would take the copy for complete on the next call.
        mapped_.clear();
        throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
      }
    }
    return mapped_.data();
  }
  int munmap() override {
    mapped_.clear();
    mapped_.shrink_to_fit();
    return 0;
  }
  long tell() const override { return static_cast<long>(pos_); }
  size_t size() const override { return static_cast<size_t>(size_); }
  bool isopen() const override { return true; }
  int error() const override { return failed_ ? 1 : 0; }
  bool eof() const override { return eof_; }
  std::string path() const override { return "file"; }

 private:
  // A whole file is read into memory only where Exiv2 asks for it (TIFF-based raws).
  static constexpr std::uint64_t kLargestMapped = 512ull << 20;

  std::size_t ReadAt(std::uint64_t offset, Exiv2::byte* into, std::size_t count) {
    if (offset >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    std::size_t done = 0;
    // A request may straddle the end of the block. With a block of 100 bytes, 60 bytes from offset
    // 80 are 20 copied here and 40 read from offset 100.
    if (offset < head_.size()) {
      done = std::min(count, head_.size() - offset);
      std::memcpy(into, head_.data() + offset, done);
    }
    if (done < count) {
      const Result<std::size_t> n = TheOs().ReadAt(fd_, into + done, count - done, offset + done);
      if (!n) {
        // Nothing resets this, so error() goes on reporting it after open() or seek(). The bytes
        // already copied still count.
        failed_ = true;
        return done;
      }
      done += *n;
    }
    return done;
  }

  // References, not copies: the descriptor and the block must both outlive the Exiv2 image that
  // owns this object.
  const Fd& fd_;
  std::uint64_t size_;
  const std::string& head_;
  std::uint64_t pos_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::vector<Exiv2::byte> mapped_;
};

// A value as text; of a text in several languages (XMP's dc:title), the
// default language's, else the first.
std::string TextOf(const Exiv2::Metadatum& datum) {
  if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&datum.value())) {
    const auto it = alt->value_.find("x-default");
    if (it != alt->value_.end()) return it->second;
    if (!alt->value_.empty()) return alt->value_.begin()->second;
  }
  return datum.toString();
}

// Constructing the key throws where Exiv2 does not know it, so calls belong inside a try block.
template <class Data, class Key>
std::optional<std::string> FindValue(const Data& data, const std::string& key) {
  const auto it = data.findKey(Key(key));
  if (it == data.end()) return std::nullopt;
  return TextOf(*it);
}

// The dates of Exiv2's reading: Exif's DateTimeOriginal, then
// DateTimeDigitized, then the same in XMP.
DateTaken DatesOf(Exiv2::Image& image) {
  const Exiv2::ExifData& exif = image.exifData();
  const Exiv2::XmpData& xmp = image.xmpData();
  bool anyPresent = false;
  struct Candidate {
    const char *date, *sub, *offset;
  };
  static constexpr Candidate kExif[] = {
      {"Exif.Photo.DateTimeOriginal", "Exif.Photo.SubSecTimeOriginal", "Exif.Photo.OffsetTimeOriginal"},
      {"Exif.Photo.DateTimeDigitized", "Exif.Photo.SubSecTimeDigitized", "Exif.Photo.OffsetTimeDigitized"}};
  for (const Candidate& c : kExif) {
    const std::optional<std::string> date = FindValue<Exiv2::ExifData, Exiv2::ExifKey>(exif, c.date);
    if (!date) continue;
    // Noted before parsing, so that the end can tell a date that is there but unreadable from no
    // date at all.
    anyPresent = true;
    const std::string sub = FindValue<Exiv2::ExifData, Exiv2::ExifKey>(exif, c.sub).value_or("");
    const std::string offset = FindValue<Exiv2::ExifData, Exiv2::ExifKey>(exif, c.offset).value_or("");
    DateTaken t = ParseExifDate(*date, TrimEnd(sub), TrimEnd(offset));
    if (t.status == DateTaken::Status::Found) return t;
  }
  for (const char* key : {"Xmp.exif.DateTimeOriginal", "Xmp.exif.DateTimeDigitized"}) {
    const std::optional<std::string> date = FindValue<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key);
    if (!date) continue;
    anyPresent = true;
    // An XMP date carries fraction and zone in its own text: "2020-05-01T10:20:30.5+02:00" gives
    // 500 ms and 120 minutes.
    DateTaken t = ParseExifDate(*date);
    if (t.status == DateTaken::Status::Found) return t;
  }
  DateTaken none;
  none.status = anyPresent ? DateTaken::Status::Unreadable : DateTaken::Status::None;
  return none;
}

DateTaken WithStatus(DateTaken::Status status) {
  DateTaken t;
  t.status = status;
  return t;
}


}  // namespace

// --- Public ------------------------------------------------------------------------------

DateTaken ParseExifDate(std::string_view text, std::string_view subSeconds, std::string_view offset) {
  text = TrimEnd(text);
  DateTaken t;
  // Every early return below leaves with this status; it changes to Found only once the whole text
  // has been accepted.
  t.status = DateTaken::Status::Unreadable;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The fixed part has 19 characters. The digits are read at their places first, the separators
  // between them checked next.
  if (text.size() < 19 || !Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) || !Digits(text, 8, 2, &day) ||
      !Digits(text, 11, 2, &hour) || !Digits(text, 14, 2, &minute) || !Digits(text, 17, 2, &second)) {
    return t;
  }
  const char dateSep = text[4];
  // Exif writes colons in the date and XMP hyphens. Either will do, but not mixed: "2020:05-01" is
  // refused.
  if ((dateSep != ':' && dateSep != '-') || text[7] != dateSep || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':') {
    return t;
  }
  // Second 60 is refused too, as SystemTimeToFileTime would not take it.
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return t;
  // An ISO 8601 date (XMP) may go on with a fraction and a zone.
  std::string_view rest = text.substr(19);
  std::optional<int> ms;
  if (!rest.empty() && rest[0] == '.') {
    // Starts at 1 to count the point. For ".25+01:00" it ends at 3, so "25" is the fraction and
    // "+01:00" stays for the zone. A point with no digit after it makes the date unreadable.
    std::size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    ms = ParseSubSeconds(rest.substr(1, digits - 1));
    if (!ms) return t;
    rest.remove_prefix(digits);
  }
  std::optional<int> zone;
  if (rest == "Z") {
    zone = 0;
  } else if (!rest.empty()) {
    zone = ParseOffset(rest);
    // Whatever follows the time must be a zone, or the whole date is refused.
    if (!zone) return t;
  }
  t.status = DateTaken::Status::Found;
  t.clock.wYear = static_cast<std::uint16_t>(year);
  t.clock.wMonth = static_cast<std::uint16_t>(month);
  t.clock.wDay = static_cast<std::uint16_t>(day);
  t.clock.wHour = static_cast<std::uint16_t>(hour);
  t.clock.wMinute = static_cast<std::uint16_t>(minute);
  t.clock.wSecond = static_cast<std::uint16_t>(second);
  // What the text itself says wins over the separate tags. A malformed tag does not spoil the
  // date: it only gives 0 ms here, or no zone below.
  if (!ms) ms = ParseSubSeconds(TrimEnd(subSeconds));
  t.clock.wMilliseconds = static_cast<std::uint16_t>(ms.value_or(0));
  t.offsetMinutes = zone ? zone : ParseOffset(TrimEnd(offset));
  return t;
}

std::optional<SystemTime> LocalTimeTaken(const DateTaken& taken) {
  if (taken.status != DateTaken::Status::Found) return std::nullopt;
  // With no zone known, the clock is returned unshifted, as local time already.
  if (!taken.offsetMinutes) return taken.clock;
  const std::optional<FileTime> clock = SystemTimeToFileTime(taken.clock);
  if (!clock) return std::nullopt;
  const auto shift = static_cast<std::int64_t>(*taken.offsetMinutes) * 60 * 10'000'000;
  // East of UTC the clock is ahead, so the offset is subtracted: 12:00 at +120 minutes is 10:00
  // UTC. Signed numbers let a result before 1601 show up as negative.
  const auto utc = static_cast<std::int64_t>(*clock) - shift;
  if (utc < 0) return std::nullopt;
  const SystemTime local = FileTimeToSystemTime(UtcToLocal(static_cast<FileTime>(utc)));
  // The shifts can carry a date near the limits out of the range that converts back; such a date
  // is dropped.
  if (!SystemTimeToFileTime(local)) return std::nullopt;
  return local;
}

std::optional<DateTaken> FastDateTaken(const unsigned char* head, std::size_t length) {
  if (length >= 4 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FastJpeg(head, length);
  return TiffDateTaken(head, length);  // nothing where the file is no TIFF
}

bool IsMovie(const unsigned char* head, std::size_t length) {
  // Bytes 4 to 7 hold the type of the first box and 8 to 11 the brand.
  if (length < 12) return false;
  // HEIF, AVIF and CR3 photos are built of the same boxes, so only the brand tells them from
  // movies. False leaves them to Exiv2.
  if (std::memcmp(head + 4, "ftyp", 4) == 0) return !IsImageBrand(head + 8);
  // QuickTime files from before the file-type box.
  for (const char* type : {"moov", "mdat", "wide", "free", "skip", "pnot"}) {
    if (std::memcmp(head + 4, type, 4) == 0) return true;
  }
  return false;
}

DateTaken MovieDateTaken(const ReadBytesAt& read, std::uint64_t fileSize) {
  const std::optional<Box> moov = FindBox(read, 0, fileSize, "moov");
  if (!moov) return WithStatus(DateTaken::Status::Unreadable);
  // Searched only between the end of the moov header and the end of that box, so an mvhd elsewhere
  // does not count.
  const std::optional<Box> mvhd = FindBox(read, moov->payload, moov->start + moov->size, "mvhd");
  if (!mvhd) return WithStatus(DateTaken::Status::Unreadable);
  unsigned char h[12];
  const std::uint64_t end = mvhd->start + mvhd->size;
  // BoxAt made sure that payload does not pass the end, so the subtraction cannot wrap. Twelve
  // bytes hold the version, the flags and a creation time of either width: 4 bytes in version 0, 8
  // in version 1.
  if (end - mvhd->payload < 12 || read(mvhd->payload, h, 12) != 12) return WithStatus(DateTaken::Status::Unreadable);
  std::uint64_t seconds = 0;
  if (h[0] == 0) {
    seconds = FromBigEndian(h + 4, 4);
  } else if (h[0] == 1) {
    seconds = FromBigEndian(h + 4, 8);
  } else {
    return WithStatus(DateTaken::Status::Unreadable);
  }
  // Zero: the recorder never set its clock.
  if (seconds == 0) return WithStatus(DateTaken::Status::Unreadable);
  // Up to the end of year 9999, as FileTimeToSystemTime goes.
  constexpr std::uint64_t kLargest = 265046774399ULL - k1601To1904Seconds;
  // This also keeps the multiplication by the tick rate well inside 64 bits.
  if (seconds > kLargest) return WithStatus(DateTaken::Status::Unreadable);
  // From 1904 to 1601: a header with 2082844800 gives 11644473600 seconds, which is
  // kEpochDifferenceSeconds and so 1970-01-01.
  const FileTime utc = (seconds + static_cast<std::uint64_t>(k1601To1904Seconds)) * 10'000'000ULL;
  DateTaken t;
  t.status = DateTaken::Status::Found;
  t.clock = FileTimeToSystemTime(utc);
  t.clock.wDayOfWeek = 0;
  // The header counts in UTC, and an offset of zero makes LocalTimeTaken shift the clock to local
  // time.
  t.offsetMinutes = 0;
  return t;
}

DateTaken Exiv2DateTaken(const unsigned char* data, std::size_t size) {
  StartExiv2();
  // Exiv2 takes the size as a long, so a larger one would not survive the cast below.
  if (size > static_cast<std::size_t>(std::numeric_limits<long>::max())) return WithStatus(DateTaken::Status::Unreadable);
  Exiv2::Image::AutoPtr image;
  try {
    image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
  } catch (const std::exception&) {
  }
  // No image means that Exiv2 did not recognise the type: no photo, hence None. A recognised one
  // that fails to read is Unreadable instead.
  if (!image.get()) return WithStatus(DateTaken::Status::None);
  try {
    image->readMetadata();
    return DatesOf(*image);
  } catch (const std::exception&) {
    return WithStatus(DateTaken::Status::Unreadable);
  }
}

struct FileMetadata::Exiv2Reading {
  Exiv2::Image::AutoPtr image;
};

// The descriptor is borrowed and must stay open as long as this object reads from it.
FileMetadata::FileMetadata(const Fd& fd, std::uint64_t size) : fd_(&fd), size_(size) {}

FileMetadata::FileMetadata(const Text& path) {
  Result<OpenedFile> file = TheOs().OpenFile(path, Access::Read);
  // fd_ stays unset, so ReadHead fails from then on: Taken() reports Unreadable and Value() gives
  // nothing.
  if (!file) return;
  size_ = file->state.size;
  owned_ = std::move(file->fd);
  // Points into this object itself, so the object must stay at its address while in use.
  fd_ = &owned_;
}

// Defined after Exiv2Reading, because destroying the held reading needs the complete type.
FileMetadata::~FileMetadata() = default;

bool FileMetadata::ReadHead() {
  // Only success is remembered; after a failed read the next call tries again.
  if (head_) return true;
  if (!fd_) return false;
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kMetadataHeadSize)), '\0');
  const Result<std::size_t> n = TheOs().ReadAt(*fd_, head.data(), head.size(), 0);
  if (!n) return false;
  // Cut to what was really read, so the parsers do not take the zero fill for file content.
  head.resize(*n);
  head_ = std::move(head);
  return true;
}

FileMetadata::Exiv2Reading* FileMetadata::Exiv2Read() {
  if (exiv2Tried_) return exiv2_.get();
  // Set before the attempt, so a file that failed is not parsed again for every key asked.
  exiv2Tried_ = true;
  if (!ReadHead()) return nullptr;
  StartExiv2();
  auto reading = std::make_unique<Exiv2Reading>();
  try {
    // LayerIo refers to the block in head_, which must therefore be filled by now and stay in
    // place. ReadHead never replaces it once it is there.
    reading->image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new LayerIo(*fd_, size_, *head_)));
  } catch (const std::exception&) {
    // Its type could not even be told (a few bytes of text): no photo.
  }
  if (!reading->image.get()) {
    // Lets Taken() answer None for a file of unknown type, and Unreadable where the type was known
    // but the reading failed.
    exiv2Unknown_ = true;
    return nullptr;
  }
  try {
    reading->image->readMetadata();
    // Kept only after readMetadata has succeeded, so callers never see a half-read image.
    exiv2_ = std::move(reading);
  } catch (const std::exception&) {
  }
  return exiv2_.get();
}

const DateTaken& FileMetadata::Taken() {
  // Worked out once, failures included, so every later call returns the same answer.
  if (taken_) return *taken_;
  if (!ReadHead()) {
    taken_ = WithStatus(DateTaken::Status::Unreadable);
    return *taken_;
  }
  const auto* head = reinterpret_cast<const unsigned char*>(head_->data());
  // The order matters from here on: the quick parser needs nothing beyond the block, and Exiv2
  // comes last. A movie is settled by its header alone, even where that gives no date.
  if (head_->empty()) {
    taken_ = WithStatus(DateTaken::Status::None);  // an empty file is no photo
  } else if (std::optional<DateTaken> fast = FastDateTaken(head, head_->size())) {
    taken_ = *fast;
  } else if (IsMovie(head, head_->size())) {
    taken_ = MovieDateTaken(
        [this](std::uint64_t offset, unsigned char* into, std::size_t count) -> std::size_t {
          // Served from the block only if the whole range lies in it; a range that straddles its
          // end is read entirely through the layer.
          if (offset < head_->size() && count <= head_->size() - offset) {
            std::memcpy(into, head_->data() + offset, count);
            return count;
          }
          // A failed read counts as 0 bytes, which BoxAt and MovieDateTaken treat as a box that
          // cannot be read.
          return TheOs().ReadAt(*fd_, into, count, offset).value_or(0);
        },
        size_);
  } else if (Exiv2Reading* reading = Exiv2Read()) {
    try {
      taken_ = DatesOf(*reading->image);
    } catch (const std::exception&) {
      taken_ = WithStatus(DateTaken::Status::Unreadable);
    }
  } else {
    taken_ = WithStatus(exiv2Unknown_ ? DateTaken::Status::None : DateTaken::Status::Unreadable);
  }
  return *taken_;
}

bool IsMetadataKey(std::string_view key) {
  const std::string name(key);
  StartExiv2();
  try {
    // An unknown key throws and is refused below. Comparing the key with the name admits only the
    // spelling Exiv2 itself gives back.
    if (name.starts_with("Exif.")) return Exiv2::ExifKey(name).key() == name;
    if (name.starts_with("Iptc.")) return Exiv2::IptcKey(name).key() == name;
    if (name.starts_with("Xmp.")) return Exiv2::XmpKey(name).key() == name;
  } catch (const std::exception&) {
    return false;
  }
  // A name without a family prefix need not be known to Exiv2; letters and digits are enough,
  // since Value() merely compares it with tag names. The empty name is tested apart because all_of
  // is true for it.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::optional<std::string> FileMetadata::Value(std::string_view key) {
  Exiv2Reading* reading = Exiv2Read();
  if (!reading) return std::nullopt;
  const Exiv2::Image& image = *reading->image;
  const std::string name(key);
  std::optional<std::string> value;
  try {
    if (name.starts_with("Exif.")) {
      value = FindValue<Exiv2::ExifData, Exiv2::ExifKey>(image.exifData(), name);
    } else if (name.starts_with("Iptc.")) {
      value = FindValue<Exiv2::IptcData, Exiv2::IptcKey>(image.iptcData(), name);
    } else if (name.starts_with("Xmp.")) {
      value = FindValue<Exiv2::XmpData, Exiv2::XmpKey>(image.xmpData(), name);
    } else {
      // A bare name takes the first Exif entry with that tag name, whatever its group; XMP is
      // searched only when Exif has none.
      for (const Exiv2::Exifdatum& d : image.exifData()) {
        if (d.tagName() == name) {
          value = TextOf(d);
          break;
        }
      }
      if (!value) {
        for (const Exiv2::Xmpdatum& d : image.xmpData()) {
          if (d.tagName() == name) {
            value = TextOf(d);
            break;
          }
        }
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;  // a key Exiv2 does not know
  }
  if (!value) return std::nullopt;
  // A value of nothing but blanks becomes an empty string, which still differs from nothing, the
  // answer for an absent key.
  return std::string(TrimEnd(*value));
}

}  // namespace namoru

#pragma GCC diagnostic pop
