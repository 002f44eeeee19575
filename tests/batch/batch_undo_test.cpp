// namoru-batch's undo file through the real binary: round trip, refusal of a
// file that is not one of ours, and files that changed after the run.

#include <sys/stat.h>
#include <unistd.h>

#include "BatchFixture.h"
#include "engine/os/Os.h"

namespace namoru::batch::test {
namespace {

using BatchUndo = BatchTest;

// Files whose names a line-based or UTF-8-minded format would get wrong.
struct Tricky {
  std::string newline = "two\nlines.txt";
  std::string notUtf8 = std::string("\xff\xfe") + "bytes.bin";
  std::string readOnly = "ro.txt";
};

TEST_F(BatchUndo, UndoFileRoundTripRestoresNamesTimesAndAttributes) {
  const Tricky t;
  MakeFolder("d");
  MakeFile("d/" + t.newline, Utc(2018, 1, 2, 3, 4, 5));
  MakeFile("d/" + t.notUtf8, Utc(2018, 6, 7, 8, 9, 10));
  const std::string ro = MakeFile("d/" + t.readOnly, Utc(2017, 12, 31, 23, 59, 59));
  ::chmod(ro.c_str(), 0444);
  const TreeState before = State("d", true);

  const Outcome run = Run({"--name", "n", "--name-start", "01", "--created", "2001-2-3 4:5:6",
                           "--modified", "2002-*-* *:*:*", "--attr", "hs", "--undo-file", "run.undo",
                           P("d")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(State("d", true), before);
  // Registered in the folder's order: ro.txt, two\nlines.txt, then the 0xFF name.
  EXPECT_EQ(Names("d"), (std::vector<std::string>{"n01.txt", "n02.txt", "n03.bin"}));

  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_NE(undo.out.find(P("d/n01.txt") + " → " + P("d/" + t.readOnly) + " ： 変更成功、ファイル日時変更成功、属性変更成功"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(State("d", true), before);
}

TEST_F(BatchUndo, AnExistingUndoFileIsNeverWrittenOver) {
  MakeFile("a.txt");
  WriteFile(P("taken"), "mine");
  ASSERT_EQ(::symlink(P("elsewhere").c_str(), P("link").c_str()), 0);
  // A name that is taken, a link to a file that is not there yet (O_EXCL does not
  // follow it), and a folder that does not exist.
  for (const char* name : {"taken", "link", "missing/u.undo"}) {
    SCOPED_TRACE(name);
    const TreeState before = State();
    const Outcome o = Run({"--name", "n", "--undo-file", name, P("a.txt")});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("namoru-batch: ")) << o.err;
    EXPECT_EQ(State(), before);
  }
  EXPECT_EQ(ReadFile(P("taken")), "mine");
}

TEST_F(BatchUndo, ADamagedOrForeignUndoFileIsRefusedAndNothingIsTouched) {
  MakeFile("a.txt");
  MakeFile("b.txt");
  ASSERT_EQ(Run({"--name", "n", "--attr", "r", "--undo-file", "run.undo", P("a.txt"), P("b.txt")}).status, 0);
  const std::string good = ReadFile(P("run.undo"));
  ASSERT_GT(good.size(), 60u);

  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x01;
  std::string version = good;
  version[16] = 9;
  const struct {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"foreign text", "a.txt\nb.txt\n"},
      {"one byte changed", flipped},
      {"cut off", good.substr(0, good.size() - 5)},
      {"trailer missing", good.substr(0, good.size() - 13)},
      {"bytes appended", good + "x"},
      {"unknown version", version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(P("bad.undo"), c.bytes);
    const TreeState before = State();
    const Outcome o = Run({"--undo", "bad.undo"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("namoru-batch: '" + std::string("bad.undo") + "'")) << o.err;
    EXPECT_EQ(State(), before);
  }
  const Outcome missing = Run({"--undo", "nothing.undo"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("namoru-batch: ")) << missing.err;
}

TEST_F(BatchUndo, AFileChangedAfterTheRunIsLeftAloneAndSaysSo) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) MakeFile(name);
  MakeFolder("away");
  ASSERT_EQ(Run({"--name", "n", "--undo-file", "run.undo", P("a.txt"), P("b.txt"), P("c.txt"), P("d.txt")}).status, 0);

  // n1 moved away, n2 replaced by another file of the same name, n3 written to.
  ASSERT_EQ(::rename(P("n1.txt").c_str(), P("away/n1.txt").c_str()), 0);
  ASSERT_EQ(::unlink(P("n2.txt").c_str()), 0);
  MakeFile("n2.txt", kReference, "new");
  WriteFile(P("n3.txt"), "edited");
  Stamp(P("n3.txt"), kReference + 60);

  const Outcome o = Run({"--undo", "run.undo"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, P("n0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n" +
                       P("n1.txt") + " ： 変更なし（ファイルが見つかりません）\n" +
                       P("n2.txt") + " ： 変更なし（ファイルが実行後に変更されています）\n" +
                       P("n3.txt") + " ： 変更なし（ファイルが実行後に変更されています）\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "away", "away/n1.txt", "n2.txt", "n3.txt"}));
  EXPECT_EQ(ReadFile(P("n2.txt")), "new");
}

TEST_F(BatchUndo, AClosedOutputStopsTheRunWithItsUndoFileComplete) {
  // A pipe whose reader has gone: the first line cannot be written, so the run
  // stops before the second file, and the undo file still records the first.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) MakeFile(name);
  const TreeState before = State();
  Invocation inv({"--name", "n", "--undo-file", "run.undo", P("a.txt"), P("b.txt"), P("c.txt")});
  inv.stdoutClosed = true;
  const Outcome o = Run(inv);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.err.starts_with("namoru-batch: ")) << o.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "c.txt", "n0.txt"}));

  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, P("n0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(State(), before);
}

TEST_F(BatchUndo, RefusedFilesAndFailedStepsAreNotTriedAgain) {
  // 1.txt could not be renamed (2.txt was there) and gone.txt was refused; the
  // undo takes back only what the run did.
  MakeFile("1.txt");
  MakeFile("2.txt");
  const Outcome run = Run({"--name", "", "--name-start", "2", "--undo-file", "run.undo",
                           P("1.txt"), P("2.txt"), P("gone.txt")});
  ASSERT_EQ(run.status, 1) << run.err;
  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, P("1.txt") + " ： ファイル名変更なし、ファイル日時変更なし、属性変更なし\n" +
                          P("3.txt") + " → " + P("2.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n" +
                          P("gone.txt") + " ： ファイル名変更なし、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.txt", "2.txt"}));
}

}  // namespace
}  // namespace namoru::batch::test
