#pragma once
// What a photo or video says of itself: the moment it was taken, and any
// Exif, IPTC or XMP value by its key. Read from the file's own bytes through
// the operating-system layer, once per file and only when asked: Exiv2 for
// every format it knows; the Exif dates of a JPEG or TIFF read directly from
// the file's first block, the commonest case; and the movie header of an MP4,
// MOV or 3GP file, which Exiv2 hands to its ISO media reader, where no date
// is read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "SystemTime.h"
#include "Text.h"
#include "os/Handles.h"

namespace namoru {

// The moment a file says it was taken.
struct DateTaken {
  enum class Status {
    Found,       // clock holds it
    None,        // the file records no date taken (or is no photo or video)
    Unreadable,  // it records one that cannot be read: zeros, blanks, a damaged file
  };
  Status status = Status::None;
  // As recorded: year to second, the milliseconds from the sub-seconds.
  SystemTime clock;
  // Minutes east of UTC that clock is given in, where the file says so (a
  // video's time is UTC: 0); nothing for a camera's local time.
  std::optional<int> offsetMinutes;

  friend bool operator==(const DateTaken&, const DateTaken&) = default;
};

// A found date as the records keep times (local): a camera's local time as it
// is; one with an offset converted through UTC to the local time of the
// layer's time-zone bias. Nothing when no date was found.
std::optional<SystemTime> LocalTimeTaken(const DateTaken& taken);

// An Exif date "YYYY:MM:DD hh:mm:ss" (a date with "-" is taken too; trailing
// NULs and blanks are not part of it), its sub-seconds (digits, the first
// three giving the milliseconds) and its offset ("+hh:mm"; anything else, or
// none, leaves the time as the camera's local time). Unreadable for zeros,
// blanks and a date or time that does not exist.
DateTaken ParseExifDate(std::string_view dateTime, std::string_view subSeconds = {},
                        std::string_view offset = {});

// The first block of a file that the direct reading looks at.
inline constexpr std::size_t kMetadataHeadSize = 64 * 1024;

// The Exif date taken of a JPEG or TIFF read from its first bytes (head, from
// offset 0): DateTimeOriginal, else DateTimeDigitized, with their sub-seconds
// and offsets. Nothing wherever the answer is not plainly there (no Exif in
// the block, a structure that does not hold together, no readable date):
// Exiv2 reads such a file.
std::optional<DateTaken> FastDateTaken(const unsigned char* head, std::size_t length);

// Whether a file beginning with head is a movie of the ISO family (MP4, MOV,
// 3GP, M4V), whose date is in its movie header.
bool IsMovie(const unsigned char* head, std::size_t length);
// The creation time of a movie's header (UTC): reads the top-level boxes and
// the movie box through read (up to size bytes from an offset into buffer,
// the number read), in a file of fileSize bytes.
using ReadBytesAt = std::function<std::size_t(std::uint64_t offset, unsigned char* buffer, std::size_t size)>;
DateTaken MovieDateTaken(const ReadBytesAt& read, std::uint64_t fileSize);

// The metadata of one file, each part read the first time it is asked for and
// kept: the date taken, and values by key.
class FileMetadata {
 public:
  // Over a file the caller holds open (a conversion's own descriptor), which
  // must outlive this object; its position is not used.
  FileMetadata(const Fd& fd, std::uint64_t size);
  // Opens the file at path to read (a regular file only); a file that cannot
  // be opened has no metadata.
  explicit FileMetadata(const Text& path);
  ~FileMetadata();
  FileMetadata(const FileMetadata&) = delete;
  FileMetadata& operator=(const FileMetadata&) = delete;

  const DateTaken& Taken();
  // The value of a key as Exiv2 names it ("Exif.Photo.FNumber",
  // "Iptc.Application2.City", "Xmp.dc.title"), or an Exif or XMP tag's name
  // alone ("Model": the first such tag): its text, trailing NULs and blanks
  // removed. Nothing where the file has no such value or cannot be read.
  std::optional<std::string> Value(std::string_view key);

 private:
  struct Exiv2Reading;
  // The file's first block; false where it cannot be read.
  bool ReadHead();
  // Exiv2's reading of the file, made once; nothing where it cannot read it.
  Exiv2Reading* Exiv2Read();

  Fd owned_;
  const Fd* fd_ = nullptr;
  std::uint64_t size_ = 0;
  std::optional<std::string> head_;
  std::optional<DateTaken> taken_;
  bool exiv2Tried_ = false;
  bool exiv2Unknown_ = false;  // Exiv2 knows no such format
  std::unique_ptr<Exiv2Reading> exiv2_;
};

// Whether key names a value FileMetadata::Value can look for: a key Exiv2
// knows, or a tag's name alone (letters and digits).
bool IsMetadataKey(std::string_view key);

// Exiv2's reading of the date taken from bytes in memory, for the checks that
// hold the direct reading to it.
DateTaken Exiv2DateTaken(const unsigned char* data, std::size_t size);

}  // namespace namoru
