// The metadata reader on real files made in a temporary folder: the date taken
// of JPEG, TIFF, PNG and movie files, values by key, the direct reading held
// to Exiv2's on every sample, and damaged files that must never give a date.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileFixture.h"
#include "TestSupport.h"
#include "engine/Metadata.h"
#include "tests/support/SamplePhotos.h"

namespace namoru {
namespace {

using test::PhotoBytes;
using test::Tag;
using Status = DateTaken::Status;

// Milliseconds default to zero, so a case passes them only where its sub-second value yields some.
SystemTime Clock(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h, std::uint16_t mi,
                 std::uint16_t s, std::uint16_t ms = 0) {
  return test::Calendar(y, mo, d, h, mi, s, ms);
}

// No offset means a camera's local time of unknown zone, while an offset of 0 means UTC. The two
// must stay apart, because LocalTimeTaken converts only the second kind.
DateTaken Found(SystemTime clock, std::optional<int> offset = std::nullopt) {
  DateTaken t;
  t.status = Status::Found;
  t.clock = clock;
  t.offsetMinutes = offset;
  return t;
}

// The clock keeps its default value here; Describe prints it only for Found, so it never affects a
// comparison.
DateTaken Only(Status status) {
  DateTaken t;
  t.status = status;
  return t;
}

// The tests compare results through this text, so a failed check prints both dates readably. A
// missing offset adds nothing but an offset of 0 adds " offset 0", which keeps local time and UTC
// distinguishable.
std::string Describe(const DateTaken& t) {
  std::string s = t.status == Status::Found ? "found " : t.status == Status::None ? "none" : "unreadable";
  if (t.status == Status::Found) {
    char text[64];
    // Even seven five-digit fields with their separators need 41 characters and the terminator, so
    // 64 bytes hold any clock value, including an invalid one.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.clock.wYear, t.clock.wMonth,
                  t.clock.wDay, t.clock.wHour, t.clock.wMinute, t.clock.wSecond, t.clock.wMilliseconds);
    s += text;
    if (t.offsetMinutes) s += " offset " + std::to_string(*t.offsetMinutes);
  }
  return s;
}

// The date the reader gives for a file with these bytes, read through the layer.
DateTaken TakenOf(const test::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const Text path = folder / name;
  // EXPECT is needed rather than ASSERT, since ASSERT returns without a value and this function
  // must return one. After a failed write the reading still goes on.
  EXPECT_TRUE(test::WriteFileBytes(path, bytes));
  FileMetadata metadata(path);
  return metadata.Taken();
}

// The pointer borrows the string's storage, so the string must outlive its use and stay unmodified
// meanwhile.
const unsigned char* Data(const std::string& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// Sub-second digits are a decimal fraction cut to milliseconds: "5" gives 500, "07" gives 70 and
// "123456" gives 123. Offsets become signed minutes, so "-05:30" is -(5 * 60 + 30) = -330. An
// unusable sub-second or offset is dropped and the date kept, but a fault in the date itself, such
// as 29 February 2023, second 60 or trailing junk, makes the whole value Unreadable.
TEST(ParseExifDateTest, Forms) {
  struct Case {
    // An empty sub or offset stands for a tag that is absent. An offset inside the text wins over
    // the separate one: the case ending in Z expects 0 although "+09:00" is passed beside it.
    const char *text, *sub, *offset;
    DateTaken expected;
  } cases[] = {
      {"2023:05:01 10:20:30", "", "", Found(Clock(2023, 5, 1, 10, 20, 30))},
      {"2023:05:01 10:20:30", "5", "", Found(Clock(2023, 5, 1, 10, 20, 30, 500))},
      {"2023:05:01 10:20:30", "123456", "+09:00", Found(Clock(2023, 5, 1, 10, 20, 30, 123), 540)},
      {"2023:05:01 10:20:30", "07", "-05:30", Found(Clock(2023, 5, 1, 10, 20, 30, 70), -330)},
      {"2023:05:01 10:20:30", "ab", "   :  ", Found(Clock(2023, 5, 1, 10, 20, 30))},
      {"2024:02:29 23:59:59\0", "", "", Found(Clock(2024, 2, 29, 23, 59, 59))},
      {"2023-05-01T10:20:30.25+02:00", "", "", Found(Clock(2023, 5, 1, 10, 20, 30, 250), 120)},
      {"2023-05-01T10:20:30Z", "", "+09:00", Found(Clock(2023, 5, 1, 10, 20, 30), 0)},
      {"0000:00:00 00:00:00", "", "", Only(Status::Unreadable)},
      {"    :  :     :  :  ", "", "", Only(Status::Unreadable)},
      {"", "", "", Only(Status::Unreadable)},
      {"2023:02:29 10:20:30", "", "", Only(Status::Unreadable)},
      {"2023:13:01 10:20:30", "", "", Only(Status::Unreadable)},
      {"2023:05:01 24:00:00", "", "", Only(Status::Unreadable)},
      {"2023:05:01 10:20:60", "", "", Only(Status::Unreadable)},
      {"2023:05:01 10:20", "", "", Only(Status::Unreadable)},
      {"2023:05-01 10:20:30", "", "", Only(Status::Unreadable)},
      {"2023:05:01 10:20:30 junk", "", "", Only(Status::Unreadable)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(ParseExifDate(c.text, c.sub, c.offset)), Describe(c.expected)) << c.text;
  }
}

TEST(LocalTimeTakenTest, OffsetAndUtcAreConverted) {
  // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC. Fixing the zone
  // keeps the expected local times independent of the machine.
  test::ScopedTimeZone tz("JST-9");
  // A camera's local time stays as it is.
  EXPECT_EQ(LocalTimeTaken(Found(Clock(2023, 5, 1, 10, 20, 30, 7))), Clock(2023, 5, 1, 10, 20, 30, 7));
  // 10:20 at UTC-05:00 is 15:20 UTC, 00:20 the next day in Japan.
  const std::optional<SystemTime> converted = LocalTimeTaken(Found(Clock(2023, 5, 1, 10, 20, 30), -300));
  // Must stop the test here on failure, because the next line dereferences the optional.
  ASSERT_TRUE(converted);
  EXPECT_EQ(Describe(Found(*converted)), Describe(Found(Clock(2023, 5, 2, 0, 20, 30))));
  // A status without a date gives no value, so the default clock inside it is never taken for a
  // real time.
  EXPECT_FALSE(LocalTimeTaken(Only(Status::None)));
  EXPECT_FALSE(LocalTimeTaken(Only(Status::Unreadable)));
}

// Each sample is read three ways: from a file through FileMetadata, directly by FastDateTaken and
// by Exiv2DateTaken from the same bytes. The direct reading may decline, but where it answers it
// must match Exiv2.
TEST(MetadataTest, DateTakenOfPhotosAgreesWithExiv2) {
  test::TempFolder folder;
  // The digitized time is two seconds later than the original, so a reader that picks the wrong
  // tag gives :09 instead of :07 and fails.
  const std::vector<Tag> full = {{"Exif.Image.Model", "Namoru Test"},
                                 {"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
                                 {"Exif.Photo.SubSecTimeOriginal", "42"},
                                 {"Exif.Photo.OffsetTimeOriginal", "+09:00"},
                                 {"Exif.Photo.DateTimeDigitized", "2021:07:04 09:08:09"}};
  // When the original date is all zeros the digitized one is used, and a digitized date takes its
  // own sub-second and offset tags: "9" and "-03:00" give 900 ms and -180 minutes.
  struct Case {
    const char* name;
    std::string bytes;
    DateTaken expected;
    // False for PNG, for a date held only in XMP and wherever no date is found: the direct reading
    // never reports None or Unreadable itself but leaves that verdict to Exiv2.
    bool direct;  // read without Exiv2
  } cases[] = {
      {"full.jpg", PhotoBytes(Exiv2::ImageType::jpeg, full), Found(Clock(2021, 7, 4, 9, 8, 7, 420), 540), true},
      {"full.tif", PhotoBytes(Exiv2::ImageType::tiff, full), Found(Clock(2021, 7, 4, 9, 8, 7, 420), 540), true},
      {"motorola.tif", PhotoBytes(Exiv2::ImageType::tiff, full, {}, {}, Exiv2::bigEndian),
       Found(Clock(2021, 7, 4, 9, 8, 7, 420), 540), true},
      {"full.png", PhotoBytes(Exiv2::ImageType::png, full), Found(Clock(2021, 7, 4, 9, 8, 7, 420), 540), false},
      {"plain.jpg", test::JpegWithDate("2019:12:31 23:59:58"), Found(Clock(2019, 12, 31, 23, 59, 58)), true},
      {"digitized.jpg",
       PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Photo.DateTimeDigitized", "2018:01:02 03:04:05"},
                                           {"Exif.Photo.SubSecTimeDigitized", "9"},
                                           {"Exif.Photo.OffsetTimeDigitized", "-03:00"}}),
       Found(Clock(2018, 1, 2, 3, 4, 5, 900), -180), true},
      {"zeros-then-digitized.jpg",
       PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"},
                                           {"Exif.Photo.DateTimeDigitized", "2018:01:02 03:04:05"}}),
       Found(Clock(2018, 1, 2, 3, 4, 5)), true},
      {"xmp-only.jpg", PhotoBytes(Exiv2::ImageType::jpeg, {}, {{"Xmp.exif.DateTimeOriginal", "2017-06-05T04:03:02+01:00"}}),
       Found(Clock(2017, 6, 5, 4, 3, 2), 60), false},
      {"zeros.jpg", test::JpegWithDate("0000:00:00 00:00:00"), Only(Status::Unreadable), false},
      {"blanks.jpg", test::JpegWithDate("    :  :     :  :  "), Only(Status::Unreadable), false},
      {"no-date.jpg", PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Image.Model", "Namoru Test"}}), Only(Status::None), false},
      {"no-exif.jpg", PhotoBytes(Exiv2::ImageType::jpeg, {}), Only(Status::None), false},
      {"text.txt", "just some text, no picture", Only(Status::None), false},
      {"short.txt", "no picture", Only(Status::None), false},
      {"empty.jpg", "", Only(Status::None), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(TakenOf(folder, c.name, c.bytes)), Describe(c.expected)) << c.name;
    // The direct reading answers only where Exiv2 gives the same answer.
    const std::optional<DateTaken> direct = FastDateTaken(Data(c.bytes), c.bytes.size());
    // Checked in both directions: declining a sample it should read would lose the direct path
    // unnoticed, since the file reading would still give the right date.
    EXPECT_EQ(direct.has_value(), c.direct) << c.name;
    const DateTaken exiv2 = Exiv2DateTaken(Data(c.bytes), c.bytes.size());
    if (direct) {
      EXPECT_EQ(Describe(*direct), Describe(exiv2)) << c.name;
    }
    // For the empty sample Exiv2's own answer is not compared; its expected None is checked only
    // through the file reading above.
    if (!c.bytes.empty()) {
      EXPECT_EQ(Describe(exiv2), Describe(c.expected)) << c.name;
    }
  }
}

TEST(MetadataTest, MovieHeaderTimeIsUtc) {
  // Movie times count from 1904, 2,082,844,800 seconds before the Unix epoch. Subtracting that
  // from 3787009445 leaves 1704164645, which is 2024-01-02 03:04:05 UTC.
  test::TempFolder folder;
  // 2024-01-02 03:04:05 UTC in seconds since 1904.
  const std::uint64_t created = 3787009445ULL;
  // The offset is 0 rather than absent, so that LocalTimeTaken shifts a movie's time into the
  // local zone instead of taking it as local already.
  const DateTaken expected = Found(Clock(2024, 1, 2, 3, 4, 5), 0);
  // A creation time of 0 means unset and must not come out as a date in 1904. A movie without a
  // moov box is Unreadable, not None, unlike a text file, which is None.
  struct Case {
    const char* name;
    std::string bytes;
    DateTaken expected;
  } cases[] = {
      {"clip.mp4", test::MovieBytes(created, "isom"), expected},
      {"clip.mov", test::MovieBytes(created, "qt  "), expected},
      {"clip.3gp", test::MovieBytes(created, "3gp5"), expected},
      {"long.mp4", test::MovieBytes(created, "mp42", true), expected},
      {"unset.mp4", test::MovieBytes(0), Only(Status::Unreadable)},
      {"no-moov.mp4", test::IsoBox("ftyp", std::string("isom\0\0\0\0", 8)) + test::IsoBox("mdat", "xx"),
       Only(Status::Unreadable)},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(TakenOf(folder, c.name, c.bytes)), Describe(c.expected)) << c.name;
}

// Every shortened or damaged form of a sample gives its true date, or says
// that it has none or cannot be read: never another time, never a crash.
TEST(MetadataTest, DamagedFilesNeverGiveAnotherDate) {
  test::TempFolder folder;
  const std::string jpeg = PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
                                                               {"Exif.Photo.SubSecTimeOriginal", "5"}});
  const std::string tiff = PhotoBytes(Exiv2::ImageType::tiff, {{"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
                                                               {"Exif.Photo.SubSecTimeOriginal", "5"}});
  const std::string movie = test::MovieBytes(3787009445ULL);
  // A sub-second value that cannot be read leaves the seconds; the bytes of
  // the movie header's own version and time are its value, not a length.
  struct Sample {
    const char* name;
    // A reference, not a copy: the three byte strings above must stay alive and unchanged while
    // the samples are used.
    const std::string& bytes;
    // Photos accept two answers, with and without the half second, because damage may reach the
    // sub-second value alone and leave the date whole.
    std::vector<std::string> truths;
    std::size_t valueBegin = 0, valueEnd = 0;
  } samples[] = {
      {"a.jpg", jpeg, {Describe(Found(Clock(2021, 7, 4, 9, 8, 7, 500))), Describe(Found(Clock(2021, 7, 4, 9, 8, 7)))}},
      {"a.tif", tiff, {Describe(Found(Clock(2021, 7, 4, 9, 8, 7, 500))), Describe(Found(Clock(2021, 7, 4, 9, 8, 7)))}},
      {"a.mp4", movie, {Describe(Found(Clock(2024, 1, 2, 3, 4, 5), 0))}, 40, 48},
  };
  const std::string none = Describe(Only(Status::None)), unreadable = Describe(Only(Status::Unreadable));
  for (const Sample& s : samples) {
    std::vector<std::string> variants;
    // Cuts start at the empty file and stay below the full length, so the undamaged sample is
    // never among the variants.
    for (std::size_t cut = 0; cut < s.bytes.size(); cut += 7) variants.push_back(s.bytes.substr(0, cut));
    // Lengths and offsets that lie: every 4-byte group of the first 200 bytes set to large values.
    for (std::size_t at = 0; at + 4 <= std::min<std::size_t>(200, s.bytes.size()); ++at) {
      // Skips any group that overlaps the value range. For the movie's 40 to 48 that leaves out
      // positions 37 to 47, where the change would write a different but valid time. The photos'
      // default range of 0 to 0 skips nothing.
      if (at + 4 > s.valueBegin && at < s.valueEnd) continue;
      // Positions advance by one byte, so fields are also hit off their alignment. Byte order
      // matters too: the last pattern is 1 read big-endian but 16,777,216 read little-endian.
      for (const char* lie : {"\xFF\xFF\xFF\xFF", "\x7F\xFF\xFF\xF0", "\x00\x00\x00\x01"}) {
        std::string damaged = s.bytes;
        // The explicit count of 4 is required: the last pattern begins with a zero byte, and as a
        // plain C string it would count as empty and delete the group instead of overwriting it.
        damaged.replace(at, 4, lie, 4);
        variants.push_back(std::move(damaged));
      }
    }
    for (const std::string& v : variants) {
      const std::string got = Describe(TakenOf(folder, s.name, v));
      const bool truth = std::find(s.truths.begin(), s.truths.end(), got) != s.truths.end();
      // An expectation rather than an assertion, so one bad variant does not hide the others.
      // Losing the date is accepted here; giving a wrong one is not.
      EXPECT_TRUE(truth || got == none || got == unreadable) << s.name << " of " << v.size() << " bytes gives " << got;
    }
  }
}

// Covers full Exif, IPTC and XMP keys and a bare tag name: "Model" finds the same value as
// "Exif.Image.Model".
TEST(MetadataTest, ValuesByKey) {
  test::TempFolder folder;
  const Text path = folder / "values.jpg";
  ASSERT_TRUE(test::WriteFileBytes(
      path, PhotoBytes(Exiv2::ImageType::jpeg,
                       {{"Exif.Image.Model", "Namoru Test"}, {"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"}},
                       {{"Xmp.dc.title", "湖"}}, {{"Iptc.Application2.City", "Kyoto"}})));
  FileMetadata metadata(path);
  struct Case {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"Exif.Image.Model", "Namoru Test"},
      {"Model", "Namoru Test"},
      {"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
      {"Iptc.Application2.City", "Kyoto"},
      // A text in several languages: the default language's text alone.
      {"Xmp.dc.title", "湖"},
      {"Exif.Photo.FNumber", std::nullopt},
      {"Exif.Nonsense.Key", std::nullopt},
      {"NoSuchTag", std::nullopt},
      {"", std::nullopt},
  };
  // A valid key the file lacks, an unknown group, an unknown bare name and an empty key all give
  // no value, so a caller cannot tell a mistyped key from a missing tag.
  for (const Case& c : cases) EXPECT_EQ(metadata.Value(c.key), c.expected) << c.key;
  // One reader serves both: the date taken as well.
  EXPECT_EQ(Describe(metadata.Taken()), Describe(Found(Clock(2021, 7, 4, 9, 8, 7))));
  // A file that cannot be opened has neither.
  FileMetadata missing(folder / "missing.jpg");
  EXPECT_EQ(missing.Value("Model"), std::nullopt);
  // A file that cannot be opened is Unreadable, whereas one that opens but holds no picture is
  // None.
  EXPECT_EQ(missing.Taken().status, Status::Unreadable);
}

}  // namespace
}  // namespace namoru
