// The order a run takes its files in: by name as --sort has it, naturally
// (digits by their value), by time, and reversed; ties keep the list's order.

#include <gtest/gtest.h>

#include "FileFixture.h"
#include "TestSupport.h"
#include "engine/FileOrder.h"
#include "engine/FileTime.h"
#include "engine/UnixStamp.h"
#include "tests/support/SamplePhotos.h"

namespace namoru {
namespace {

using test::ScopedCodePage;
using test::ScopedTimeZone;
using test::TempFolder;

TEST(FileOrderTest, NamesInEachOrder) {
  const std::vector<Text> list = {"/d/img10.jpg", "/d/IMG2.jpg", "/d/img1.jpg", "/d/b.txt", "/d/img02.jpg"};
  const struct {
    const char* what;
    FileOrder order;
    bool reverse;
    std::vector<Text> expected;
  } cases[] = {
      {"list", FileOrder::List, false, list},
      {"list reversed", FileOrder::List, true,
       {"/d/img02.jpg", "/d/b.txt", "/d/img1.jpg", "/d/IMG2.jpg", "/d/img10.jpg"}},
      {"name: bytes, case ignored", FileOrder::Name, false,
       {"/d/b.txt", "/d/img02.jpg", "/d/img1.jpg", "/d/img10.jpg", "/d/IMG2.jpg"}},
      {"natural: 2 before 10", FileOrder::Natural, false,
       {"/d/b.txt", "/d/img1.jpg", "/d/img02.jpg", "/d/IMG2.jpg", "/d/img10.jpg"}},
      {"natural reversed", FileOrder::Natural, true,
       {"/d/img10.jpg", "/d/IMG2.jpg", "/d/img02.jpg", "/d/img1.jpg", "/d/b.txt"}},
  };
  for (const auto& c : cases) {
    std::vector<Text> paths = list;
    OrderFiles(paths, c.order, c.reverse);
    EXPECT_EQ(paths, c.expected) << c.what;
  }
}

TEST(FileOrderTest, NaturalOrderInBothCodePages) {
  for (CodePage cp : {CodePage::Utf8, CodePage::Cp932}) {
    ScopedCodePage page(cp);
    const auto in = [cp](const char* utf8) { return *FromUtf8(utf8, cp); };
    std::vector<Text> paths = {in("/写真/第10話"), in("/写真/第2話"), in("/写真/第1話"), in("/写真/あ")};
    OrderFiles(paths, FileOrder::Natural, false);
    EXPECT_EQ(paths, (std::vector<Text>{in("/写真/あ"), in("/写真/第1話"), in("/写真/第2話"), in("/写真/第10話")}))
        << test::Name(cp);
    EXPECT_TRUE(NaturalLess(in("x9"), in("x10")));
    EXPECT_FALSE(NaturalLess(in("x10"), in("x9")));
  }
}

TEST(FileOrderTest, ByTimeOldestFirstAndUnreadableFilesLast) {
  TempFolder dir;
  const Text a = dir.MakeFile("a"), b = dir.MakeFile("b"), c = dir.MakeFile("c"), d = dir.MakeFile("d");
  const Text gone = dir / "gone";
  const auto stamp = [](const Text& p, time_t seconds) {
    const UnixStamp times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  stamp(a, 3000);
  stamp(b, 1000);
  stamp(c, 2000);
  stamp(d, 1000);
  std::vector<Text> paths = {gone, a, b, c, d};
  OrderFiles(paths, FileOrder::Modified, false);
  EXPECT_EQ(paths, (std::vector<Text>{b, d, c, a, gone}));
  paths = {gone, a, b, c, d};
  OrderFiles(paths, FileOrder::Modified, true);
  EXPECT_EQ(paths, (std::vector<Text>{a, c, b, d, gone}));
  // Creation times stored in the order d, a, c, b (last writes say b, d, c, a).
  const auto create = [](const Text& p, std::int64_t seconds) {
    Result<OpenedFile> file = TheOs().OpenFile(p, Access::Write);
    return file && TheOs().SetFileTimes(file->fd, file->state, FileTimeFromUnix(seconds, 0), 0, 0).ok();
  };
  if (!create(d, 100) || !create(a, 200) || !create(c, 300) || !create(b, 400)) {
    GTEST_SKIP() << "no stored creation times on this file system";
  }
  paths = {a, b, c, d};
  OrderFiles(paths, FileOrder::Created, false);
  EXPECT_EQ(paths, (std::vector<Text>{d, a, c, b}));
}

// By the moment taken: a camera's local time as it is, a time with its offset
// through UTC to local time; files without a readable date last, in list
// order, either way round.
TEST(FileOrderTest, ByDateTakenOldestFirstAndFilesWithoutOneLast) {
  ScopedTimeZone zone("JST-9");
  TempFolder dir;
  const Text noon = dir.MakeFile("1.jpg", test::JpegWithDate("2020:05:01 12:00:00"));
  // 03:00 UTC is 12:00 in Japan: half a minute after noon's photo by local time.
  const Text utc = dir.MakeFile("2.jpg", test::PhotoBytes(Exiv2::ImageType::jpeg,
                                                   {{"Exif.Photo.DateTimeOriginal", "2020:05:01 03:00:30"},
                                                    {"Exif.Photo.OffsetTimeOriginal", "+00:00"}}));
  const Text early = dir.MakeFile("3.jpg", test::JpegWithDate("2019:01:01 00:00:00"));
  const Text zeros = dir.MakeFile("4.jpg", test::JpegWithDate("0000:00:00 00:00:00"));
  const Text plain = dir.MakeFile("5.txt");
  const Text gone = dir / "6.jpg";
  std::vector<Text> paths = {zeros, noon, plain, utc, gone, early};
  OrderFiles(paths, FileOrder::Taken, false);
  EXPECT_EQ(paths, (std::vector<Text>{early, noon, utc, zeros, plain, gone}));
  paths = {zeros, noon, plain, utc, gone, early};
  OrderFiles(paths, FileOrder::Taken, true);
  EXPECT_EQ(paths, (std::vector<Text>{utc, noon, early, zeros, plain, gone}));
}

}  // namespace
}  // namespace namoru
