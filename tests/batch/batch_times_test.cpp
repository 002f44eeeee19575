// Times from the date taken, from the other time, and shifted, through the
// real namoru-batch on real photos and movies: the dry run's lines, the run,
// files without a date taken left alone, and the undo back to the exact times.

#include <string>
#include <vector>

#include "BatchFixture.h"
#include "tests/support/SamplePhotos.h"

namespace namoru::batch::test {
namespace {

using namoru::test::PhotoBytes;

// Nanoseconds in a millisecond, for expected mtimeNs values: a sub-second field of "42" is the
// fraction .42, so 420 ms, and is added as 420 * kMs.
constexpr std::int64_t kMs = 1'000'000;

// A creation time as the fixture reads it: milliseconds since 1601.
std::int64_t CreationMs(std::int64_t utcSeconds) { return (utcSeconds + 11644473600LL) * 1000; }

// The photos and movies of the tests, with their last-write time set to the reference.
struct Samples {
  // Full paths as MakeFile returns them, for the files a.jpg to f.txt in this order; the expected
  // output lines begin with them.
  std::string photo, offset, noDate, zeros, movie, text;
};

// The tests share one pattern: fill the scratch folder, keep its State(), run the program, then
// compare its output and the new State() with what was kept. MakeSamples() gives three files with
// a usable date (a, b, e) and three without (c, d, f), so a run over the whole folder succeeds in
// part and exits with 1.
class BatchTimesTest : public BatchTest {
 protected:
  // Drops the last character of P(""), which has to be the separator, so that the argument names
  // the folder itself.
  std::string Folder() const {
    std::string folder = P("");
    folder.pop_back();
    return folder;
  }
  std::string Sample(const std::string& name, const std::string& bytes) {
    const std::string path = MakeFile(name, kReference, bytes);
    return path;
  }
  // The names fix the order in which the folder's files are numbered and printed, so renaming a
  // sample changes the expected output. The movie's value counts seconds from 1904: 3787009445 -
  // 2082844800 = 1704164645 in Unix time.
  Samples MakeSamples() {
    Samples s;
    s.photo = Sample("a.jpg", PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
                                                                  {"Exif.Photo.SubSecTimeOriginal", "42"}}));
    s.offset = Sample("b.jpg", PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
                                                                   {"Exif.Photo.OffsetTimeOriginal", "+09:00"}}));
    // Has Exif data but no date, whereas the next sample has a date field that holds no real date;
    // the program reports the two with different messages.
    s.noDate = Sample("c.jpg", PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Image.Model", "Namoru Test"}}));
    s.zeros = Sample("d.jpg", namoru::test::JpegWithDate("0000:00:00 00:00:00"));
    // 2024-01-02 03:04:05 UTC.
    s.movie = Sample("e.mp4", namoru::test::MovieBytes(3787009445ULL));
    s.text = Sample("f.txt", "no picture");
    return s;
  }
};

TEST_F(BatchTimesTest, DryRunShowsEachTimeAndItsSourceAndLeavesFilesWithoutADate) {
  const Samples s = MakeSamples();
  const TreeState before = State();
  const Outcome dry = Run({"--created-from", "taken", "--modified-from", "taken", "--shift", "+0 01:00:00",
                           "--dry-run", Folder()});
  // Refused files make even a dry run exit with 1, but they are reported on standard output, so
  // standard error stays empty.
  EXPECT_EQ(dry.status, 1) << dry.err;
  EXPECT_EQ(dry.err, "");
  const std::string times = "（撮影日時 +0 01:00:00）";
  // Compared whole, so the order of the lines counts too. The shift is added to the time taken:
  // 09:08:07 becomes 10:08:07, and the movie's 03:04:05 becomes 04:04:05.
  EXPECT_EQ(dry.out,
            s.photo + " ： ファイル名変更なし、作成 2021/07/04 10:08:07" + times + " 更新 2021/07/04 10:08:07" + times +
                "、属性 0x20\n" +
                // 09:08:07 at +09:00 is 00:08:07 UTC, the local time of the run.
                s.offset + " ： ファイル名変更なし、作成 2021/07/04 01:08:07" + times + " 更新 2021/07/04 01:08:07" +
                times + "、属性 0x20\n" + s.noDate + " ： 変更不可（撮影日時なし）\n" + s.zeros +
                " ： 変更不可（撮影日時を読み取れません）\n" + s.movie + " ： ファイル名変更なし、作成 2024/01/02 04:04:05" +
                times + " 更新 2024/01/02 04:04:05" + times + "、属性 0x20\n" + s.text +
                " ： 変更不可（撮影日時なし）\n");
  EXPECT_EQ(State(), before);
}

TEST_F(BatchTimesTest, RunSetsTheTimesTakenGoesOnPastFilesWithoutAndUndoesExactly) {
  const Samples s = MakeSamples();
  const TreeState before = State();
  const Outcome run = Run({"--modified-from", "taken", "--created-from", "taken", "--name", "p", "--name-start", "1",
                           "--undo-file", "run.undo", Folder()});
  EXPECT_EQ(run.status, 1) << run.err;
  // The renames follow the list; files without a date taken keep their names.
  EXPECT_NE(run.out.find(s.photo + " → " + P("p1.jpg") + " ： 変更成功、ファイル日時変更成功、属性変更なし"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(s.noDate + " ： 変更不可（撮影日時なし）\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(s.zeros + " ： 変更不可（撮影日時を読み取れません）\n"), std::string::npos) << run.out;
  const TreeState after = State();
  EXPECT_EQ(after.at("p1.jpg").mtimeNs, Utc(2021, 7, 4, 9, 8, 7) * 1'000'000'000 + 420 * kMs);
  // creationMs is in milliseconds, so the fraction is added as plain 420, without kMs.
  EXPECT_EQ(after.at("p1.jpg").creationMs, CreationMs(Utc(2021, 7, 4, 9, 8, 7)) + 420);
  EXPECT_EQ(after.at("p2.jpg").mtimeNs, Utc(2021, 7, 4, 0, 8, 7) * 1'000'000'000);
  // The movie is p5, not p3: c.jpg and d.jpg keep their names but still use up the numbers 3 and
  // 4.
  EXPECT_EQ(after.at("p5.mp4").mtimeNs, Utc(2024, 1, 2, 3, 4, 5) * 1'000'000'000);
  EXPECT_EQ(after.at("c.jpg"), before.at("c.jpg"));
  EXPECT_EQ(after.at("d.jpg"), before.at("d.jpg"));
  EXPECT_EQ(after.at("f.txt"), before.at("f.txt"));

  const Outcome undo = Run({"--undo", "run.undo"});
  // Exits with 0 although the run itself ended with 1: the refused files leave the undo nothing to
  // fail on.
  EXPECT_EQ(undo.status, 0) << undo.err << undo.out;
  EXPECT_EQ(State(), before);
}

// With a rule for the last write alone, the creation time is left exactly as
// the file has it: no stored value is written for it.
TEST_F(BatchTimesTest, ACreationTimeWithoutARuleIsLeftAsItIs) {
  const Samples s = MakeSamples();
  const TreeState before = State();
  // The check for no stored value after the run means something only if the file had none before
  // it.
  ASSERT_FALSE(before.at("a.jpg").dosAttrib);
  const Outcome run = Run({"--modified-from", "taken", "--undo-file", "run.undo", Folder()});
  EXPECT_EQ(run.status, 1) << run.err;
  const FileState photo = State().at("a.jpg");
  EXPECT_EQ(photo.mtimeNs, Utc(2021, 7, 4, 9, 8, 7) * 1'000'000'000 + 420 * kMs);
  EXPECT_EQ(photo.creationMs, before.at("a.jpg").creationMs);
  EXPECT_EQ(photo.dosAttrib, std::nullopt);
  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err << undo.out;
  EXPECT_EQ(State().at("a.jpg").mtimeNs, before.at("a.jpg").mtimeNs);
  EXPECT_EQ(State().at("a.jpg").creationMs, before.at("a.jpg").creationMs);
}

// Each case starts from a last write of 2020-06-15 12:00:00 and a creation time of 2019-01-01
// 00:00:00. In the last case 12:00:00 + 02:00:59 is 14:00:59, and the seconds field then makes it
// 14:00:00; the other order would leave 59 seconds. Its last write has no rule, so the shift
// passes it by. In the case before, the last write comes from 2019, not from the 2001 given to the
// creation time in the same run.
TEST_F(BatchTimesTest, OtherTimeShiftAndFieldsInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::int64_t created, modified;  // expected, in seconds; the file is made at kReference
  } cases[] = {
      {"created from modified", {"--created-from", "modified"}, Utc(2020, 6, 15, 12), Utc(2020, 6, 15, 12)},
      {"modified from created", {"--modified-from", "created"}, Utc(2019, 1, 1), Utc(2019, 1, 1)},
      {"a shift alone moves both", {"--shift", "-1 00:00:00"}, Utc(2018, 12, 31), Utc(2020, 6, 14, 12)},
      {"a shift moves the times named; a source is the time before the run",
       {"--modified-from", "created", "--created", "2001-*-* *:*:*", "--shift", "+0 00:00:30"},
       Utc(2001, 1, 1, 0, 0, 30), Utc(2019, 1, 1, 0, 0, 30)},
      {"the fields apply after the shift",
       {"--created-from", "modified", "--shift", "+0 02:00:59", "--created", "*-*-* *:*:0"},
       Utc(2020, 6, 15, 14), Utc(2020, 6, 15, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that no case starts from the times the one before it left.
    const std::string file = MakeFile("t.txt", kReference);
    // A creation time of its own first, apart from the last write.
    ASSERT_EQ(Run({"--created", "2019-1-1 0:00:00", "--no-journal", file}).status, 0);
    std::vector<std::string> args = c.args;
    args.push_back("--no-journal");
    args.push_back(file);
    const Outcome run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const FileState st = State().at("t.txt");
    EXPECT_EQ(st.creationMs, CreationMs(c.created));
    EXPECT_EQ(st.mtimeNs, c.modified * 1'000'000'000);
  }
}

// 2100-12-31 23:30 plus one hour is 2101-01-01 00:30, just past the last year allowed.
TEST_F(BatchTimesTest, ATimeOutsideTheRangeIsAFailureNotAClamp) {
  const std::string late = MakeFile("late.txt", Utc(2100, 12, 31, 23, 30));
  const std::string fine = MakeFile("fine.txt", Utc(2050, 1, 1));
  const TreeState before = State();
  // The file that fails comes first, so the new time of fine.txt shows that the run went on after
  // it.
  const Outcome run = Run({"--shift", "+0 01:00:00", "--no-journal", late, fine});
  EXPECT_EQ(run.status, 1);
  // Takes the first line with its newline. Without a newline, npos + 1 wraps to 0 and the empty
  // string fails the comparison.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            late + " ： 変更不可（日時が1980年から2100年の範囲外になります）\n");
  EXPECT_EQ(State().at("late.txt"), before.at("late.txt"));
  EXPECT_EQ(State().at("fine.txt").mtimeNs, Utc(2050, 1, 1, 1) * 1'000'000'000);
}

// Covers a time taken from itself, a shift without its day part and an hour above 23. These exit
// with 2, where a file that cannot be changed gives 1.
TEST_F(BatchTimesTest, WrongValuesAreUsageErrors) {
  const std::string file = MakeFile("x.txt");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--created-from", "created", file}, "--created-from の値は taken か modified です: 'created'"},
      {{"--modified-from", "modified", file}, "--modified-from の値は taken か created です: 'modified'"},
      {{"--shift", "+1:00:00", file}, "--shift の値が正しくありません: '+1:00:00'"},
      {{"--shift", "+0 25:00:00", file}, "--shift の値が正しくありません: '+0 25:00:00'"},
  };
  const TreeState before = State();
  for (const Case& c : cases) {
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    // Searched for rather than compared whole, so other text on standard error does not matter.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // One check after the loop is enough, since a change made by an earlier case would still show
  // here.
  EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace namoru::batch::test
