// namoru-batch through its real binary: options, registration, output and exit
// status.

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <locale.h>

#include "BatchFixture.h"
#include "NamoruVersion.h"
#include "engine/Text.h"
#include "engine/os/Os.h"

namespace namoru::batch::test {
namespace {

// What follows the paths in a result line. A rename without other conversions reads: old path, " →
// ", new path, kRenamed, kTail.
const std::string kRenamed = " ： 変更成功";
// The times and attributes part when neither was asked for; it follows a failed rename just as it
// follows a successful one.
const std::string kTail = "、ファイル日時変更なし、属性変更なし";

// The registered path at the front of each line.
std::vector<std::string> LinePaths(const std::string& out) {
  // Cuts each line at the first " ：". A line without it is kept whole, and a line that announces a
  // rename would keep its arrow and new path too, so this suits runs that leave names alone.
  std::vector<std::string> paths;
  for (const std::string& line : Lines(out)) paths.push_back(line.substr(0, line.find(" ：")));
  return paths;
}

using BatchCli = BatchTest;

// --- Usage --------------------------------------------------------------------

TEST_F(BatchCli, UsageErrorsStopWithStatusTwoAndTouchNothing) {
  const std::string f = MakeFile("a.txt");
  const std::string undo = P("u.undo");
  // Each row is a command line to be refused as a whole: a missing or unknown option, a value out
  // of range, or options that exclude each other. Most rows name the existing file f, so a
  // conversion that started in spite of the error would show in the tree.
  const struct {
    const char* why;
    std::vector<std::string> args;
  } cases[] = {
      {"no arguments", {}},
      {"no conversion switched on", {f}},
      {"only a start value", {"--name-start", "1", f}},
      {"ext-start without --ext", {"--name", "x", "--ext-start", "1", f}},
      {"value missing", {f, "--name"}},
      {"unknown option", {"--bogus", "--name", "x", f}},
      {"no path", {"--name", "x"}},
      {"empty path", {"--name", "x", ""}},
      {"start longer than the box", {"--name", "x", "--name-start", "12345678901", f}},
      {"start with a letter", {"--name", "x", "--name-start", "1a", f}},
      {"year out of range", {"--created", "2101-1-1 0:0:0", f}},
      {"month out of range", {"--modified", "2020-13-1 0:0:0", f}},
      {"hour out of range", {"--modified", "2020-1-1 24:0:0", f}},
      {"day zero", {"--modified", "2020-1-0 0:0:0", f}},
      {"time missing", {"--modified", "2020-1-1", f}},
      {"field not a number", {"--created", "2020-x-1 0:0:0", f}},
      {"attribute letter", {"--attr", "rx", f}},
      {"undo with a conversion", {"--undo", undo, "--name", "x"}},
      {"dry run with an undo file", {"--dry-run", "--undo-file", undo, "--name", "x", f}},
      {"no journal with an undo file", {"--no-journal", "--undo-file", undo, "--name", "x", f}},
      {"undo-last with a path", {"--undo-last", f}},
      {"undo-last with a conversion", {"--undo-last", "--attr", "r"}},
      {"undo and undo-last", {"--undo", undo, "--undo-last"}},
      {"undo with no journal", {"--undo", undo, "--no-journal"}},
  };
  // One snapshot serves all rows, because no row may change anything.
  const TreeState before = State();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome o = Run(c.args);
    // Status 2 with nothing on standard output sets a refused command apart from status 1, where
    // the run took place but a file could not be converted.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("namoru-batch: ")) << o.err;
    EXPECT_EQ(State(), before);
  }
}

TEST_F(BatchCli, HelpListsEveryOptionAndVersionNamesTheRelease) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // The blank after "--name", "--ext" and "--undo" matters: without it the search would already be
  // satisfied by "--name-start", "--ext-start" or "--undo-file".
  for (const char* option :
       {"--name ", "--name-start", "--name-before", "--ext ", "--ext-start", "--ext-before",
        "--created", "--modified", "--times", "--attr", "--files0-from", "--sort", "--dry-run",
        "--undo-file", "--undo ", "--undo-last", "--no-journal", "--help", "--version",
        "変更なし（ファイルが見つかりません）", "変更なし（ファイルが実行後に変更されています）",
        "~/.local/state/namoru/"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Compared whole, so the version has to be the only thing printed.
  EXPECT_EQ(version.out, std::string("namoru-batch ") + NAMORU_VERSION + "\n");
}

// --- Names and extensions -----------------------------------------------------

TEST_F(BatchCli, PrintsTheResultWindowsLineForEachFile) {
  const std::string a = MakeFile("a.txt");
  // Without --name-start the serial begins at 0, and the extension stays: a.txt becomes trip0.txt.
  const Outcome o = Run({"--name", "trip", a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, a + " → " + P("trip0.txt") + kRenamed + kTail + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"trip0.txt"}));
}

TEST_F(BatchCli, NameAndExtensionOptionsFollowTheSerialRules) {
  // The width of the start value sets the padding: "001" gives 001, 002, 003, while "9" simply
  // grows to 10 and 11. A blank inside counts towards the width, so "0 5" gives 005, but a leading
  // one does not, so " 7" gives 7. An empty start switches the serial off. The file c has no
  // extension: --name leaves it without one, and --ext adds one.
  const struct {
    const char* why;
    std::vector<std::string> options;
    std::vector<std::string> names;  // of a.txt, b.JPG, c after the run
  } cases[] = {
      {"start 0 as the window starts", {"--name", "trip"}, {"trip0.txt", "trip1.JPG", "trip2"}},
      {"zero-padded start", {"--name", "trip", "--name-start", "001"}, {"trip001.txt", "trip002.JPG", "trip003"}},
      {"serial before the text", {"--name", "_a", "--name-start", "9", "--name-before"}, {"9_a.txt", "10_a.JPG", "11_a"}},
      {"blank start: no serial", {"--name", "x", "--name-start", ""}, {"x.txt", "x.JPG", "x"}},
      {"start in the box's second position", {"--name", "", "--name-start", " 7"}, {"7.txt", "8.JPG", "9"}},
      {"inner blank pads to the written width", {"--name", "p", "--name-start", "0 5"}, {"p005.txt", "p006.JPG", "p007"}},
      {"extension without serial", {"--ext", "bak"}, {"a.bak", "b.bak", "c.bak"}},
      {"extension serial before", {"--ext", "v", "--ext-start", "01", "--ext-before"}, {"a.01v", "b.02v", "c.03v"}},
      {"both, written with =", {"--name=p", "--name-start=1", "--ext=", "--ext-start=7"}, {"p1.7", "p2.8", "p3.9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case starts from the same three files, which the helper creates and removes again.
    ExpectNamesAfterRun(c.options, {"a.txt", "b.JPG", "c"}, c.names);
  }
}

TEST_F(BatchCli, AFailedStepGivesStatusOne) {
  // 1.txt cannot become 2.txt while 2.txt is still there; 2.txt then becomes 3.txt.
  const std::string one = MakeFile("1.txt"), two = MakeFile("2.txt");
  const std::string missing = P("gone.txt");
  // The serials are 2, 3 and 4 in the order of the arguments.
  const Outcome o = Run({"--name", "", "--name-start", "2", one, two, missing});
  EXPECT_EQ(o.status, 1) << o.err;
  // The failed rename still uses up its serial: 2.txt becomes 3.txt, although 2 was never given to
  // a file. The missing file gets a line with neither an arrow nor the parts on times and
  // attributes.
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{
                              one + " → " + two + " ： 変更失敗" + kTail,
                              two + " → " + P("3.txt") + kRenamed + kTail,
                              missing + " ： 変更不可",
                          }));
  // One failure does not stop the run. 1.txt is still there under its old name, and the file after
  // it was renamed.
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.txt", "3.txt"}));
}

// --- Times and attributes -----------------------------------------------------

TEST_F(BatchCli, TimeFieldsOverwriteOnlyWhatIsChosen) {
  const std::string f = MakeFile("a.txt", Utc(2019, 5, 6, 7, 8, 9));
  // A star keeps the file's own field. The last-write time 2019-05-06 07:08:09 gets hour 23 and
  // second 0 and keeps date and minute, which makes 23:08:00 on the same day.
  const Outcome o = Run({"--created", "2001-2-3 4:5:6", "--modified", "*-*-* 23:*:0", f});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, f + " ： ファイル名変更なし、ファイル日時変更成功、属性変更なし\n");
  const FileState st = State().at("a.txt");
  EXPECT_EQ(st.mtimeNs, Utc(2019, 5, 6, 23, 8, 0) * 1000000000LL);
  // Creation times count from 1601, and 11644473600 is the number of seconds from there to 1970.
  // The sum is then taken to milliseconds, the unit of creationMs.
  EXPECT_EQ(st.creationMs, (Utc(2001, 2, 3, 4, 5, 6) + 11644473600LL) * 1000);
}

TEST_F(BatchCli, TimesWithEveryFieldUnchangedDropsTheFraction) {
  const std::string f = MakeFile("a.txt");
  // Half a second past kReference, so that there is a fraction to lose.
  Stamp(f, kReference, 500000000);
  // --times alone chooses no field, yet the time is written back, in whole seconds.
  const Outcome o = Run({"--times", f});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(State().at("a.txt").mtimeNs, kReference * 1000000000LL);
}

TEST_F(BatchCli, AttrSetsExactlyTheNamedAttributes) {
  // The letters replace the old set instead of adding to it: "" clears all four attributes. Upper
  // case is accepted as well.
  const struct {
    const char* letters;
    std::uint32_t bits;
  } cases[] = {{"rh", kAttrReadOnly | kAttrHidden}, {"A", kAttrArchive}, {"", 0},
               {"rhsa", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    // A new name for each case, "frh", "fA", "f" and "frhsa", so that no case meets the file that
    // an earlier one left read-only.
    const std::string f = MakeFile(std::string("f") + c.letters);
    ::chmod(f.c_str(), 0444);  // read-only before: cleared unless r is named
    const Outcome o = Run({"--attr", c.letters, f});
    EXPECT_EQ(o.status, 0) << o.err;
    // Only the four attributes that have a letter are compared; other bits of the word are
    // ignored.
    const std::uint32_t mask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
    EXPECT_EQ(TheOs().GetFileAttributes(f) & mask, c.bits);
  }
}

// --- Registration -------------------------------------------------------------

TEST_F(BatchCli, FolderWalkRegistersAsTheWindowWithEveryAnswerYes) {
  // Created out of order on purpose. The expected list has a folder's files before its subfolders
  // and ignores case: s1 comes before S2, where byte order would put S2 first. The dot names and
  // the system file are expected to be left out.
  MakeFile("F/b.txt");
  MakeFile("F/A.txt");
  MakeFile("F/.hidden");
  const std::string sys = MakeFile("F/sys.txt");
  // The name sys.txt is ordinary; only the system attribute can keep it out of the list.
  ASSERT_TRUE(TheOs().SetFileAttributes(sys, kAttrSystem | kAttrArchive));
  MakeFile("F/S2/y");
  MakeFile("F/s1/x");
  MakeFile("F/s1/deep/z");
  MakeFile("F/.dot/w");
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo(P("F/pipe").c_str(), 0600), 0);
  // A link back up the tree, and S2 named a second time: neither is entered again.
  ASSERT_EQ(::symlink(P("F").c_str(), P("F/s1/back").c_str()), 0);

  // --times opens each file for its times; the FIFO must not hang the run.
  const Outcome o = Run({"--dry-run", "--times", P("F"), P("F/S2")});
  EXPECT_EQ(o.status, 0) << o.err;
  // The FIFO is no regular file, and is not registered.
  EXPECT_EQ(LinePaths(o.out), (std::vector<std::string>{
                                  P("F/A.txt"), P("F/b.txt"), P("F/s1/x"),
                                  P("F/s1/deep/z"), P("F/S2/y")}));
}

TEST_F(BatchCli, RelativePathsAreMadeAbsoluteAndSortOrdersTheWholeList) {
  MakeFile("c");
  MakeFile("a");
  MakeFile("B");
  MakeFile("sub/d");
  // Run starts the program in the temporary folder, so the relative names resolve there. Without
  // --sort the order of the arguments stays, and "./sub/../a" comes out as the plain path of a.
  const Outcome plain = Run({"--dry-run", "--attr", "a", "c", "./sub/../a", "B"});
  EXPECT_EQ(LinePaths(plain.out), (std::vector<std::string>{P("c"), P("a"), P("B")}));
  // --sort orders the files found, not the arguments: sub is given first, but its file d comes
  // last. Case is ignored, since byte order would put B before a.
  const Outcome sorted = Run({"--dry-run", "--attr", "a", "--sort", "sub", "c", "a", "B"});
  EXPECT_EQ(LinePaths(sorted.out), (std::vector<std::string>{P("a"), P("B"), P("c"), P("sub/d")}));
}

TEST_F(BatchCli, Files0FromReadsNulSeparatedPathsFromAFileOrStandardInput) {
  MakeFile("first");
  MakeFile("odd\nname.txt");
  MakeFile("dir/last");
  // The NULs are appended as characters, because a string literal would be cut at the first one.
  // The name with a line feed in it shows that only NUL separates, and dir is a folder, to be
  // walked like one on the command line.
  const std::string list = std::string("odd\nname.txt") + '\0' + "dir" + '\0';
  WriteFile(P("list"), list);
  struct Source {
    const char* why;
    std::vector<std::string> args;
    std::string in;
  };
  // The same list comes once from a file, relative to the program's folder, and once through
  // standard input, named by "-".
  for (const Source& s : {Source{"file", {"--files0-from", "list"}, ""},
                          Source{"standard input", {"--files0-from", "-"}, list}}) {
    SCOPED_TRACE(s.why);
    std::vector<std::string> args = {"--dry-run", "--name", "n", "first"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    const Outcome o = Run(Invocation{args, s.in});
    EXPECT_EQ(o.status, 0) << o.err;
    // Compared as one string, because Lines would split the name that contains a line feed. The
    // path from the command line comes before those of the list, and the serials run on across
    // folders: n0, n1.txt, then dir/n2, each file staying in its own folder.
    EXPECT_EQ(o.out, P("first") + " → " + P("n0") + " ： 変更予定、ファイル日時変更なし、属性 0x20\n" +
                         P("odd\nname.txt") + " → " + P("n1.txt") + " ： 変更予定、ファイル日時変更なし、属性 0x20\n" +
                         P("dir/last") + " → " + P("dir/n2") + " ： 変更予定、ファイル日時変更なし、属性 0x20\n");
  }
  // An empty path in the list would name the current folder: refused before anything.
  WriteFile(P("bad"), std::string("first") + '\0' + '\0' + "dir" + '\0');
  // Taken after the list itself was written, so the list is part of both snapshots.
  const TreeState before = State();
  const Outcome bad = Run({"--name", "n", "--files0-from", "bad"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(State(), before);
}

// --- Dry run ------------------------------------------------------------------

TEST_F(BatchCli, DryRunPrintsThePlanAndLeavesTheDiskAlone) {
  const std::string a = MakeFile("a.txt", Utc(2020, 1, 2, 3, 4, 5));
  const std::string ro = MakeFile("ro.txt", Utc(2020, 1, 2, 3, 4, 5));
  ::chmod(ro.c_str(), 0444);
  // Taken after the chmod, since the permission bits are part of the comparison.
  const TreeState before = State();
  // All conversions at once. The seconds alone are replaced in the last-write time, so 03:04:05 is
  // announced as 03:04:30, while the creation time is given in full.
  const Outcome o = Run({"--dry-run", "--name", "z", "--ext", "e", "--created", "2001-2-3 4:5:6",
                         "--modified", "*-*-* *:*:30", "--attr", "h", a, ro, P("gone")});
  EXPECT_EQ(o.status, 1) << o.err;  // the missing file would be refused
  // The read-only file is planned like the other one, and its announced attribute word is the
  // same, because --attr h names no r.
  EXPECT_EQ(Lines(o.out),
            (std::vector<std::string>{
                a + " → " + P("z0.e") + " ： 変更予定、作成 2001/02/03 04:05:06 更新 2020/01/02 03:04:30、属性 0x2",
                ro + " → " + P("z1.e") + " ： 変更予定、作成 2001/02/03 04:05:06 更新 2020/01/02 03:04:30、属性 0x2",
                P("gone") + " ： 変更不可"}));
  EXPECT_EQ(State(), before);
}

// --- The two errors -----------------------------------------------------------

TEST_F(BatchCli, InvalidStartStopsBeforeAnyFileIsChanged) {
  MakeFile("a.txt");
  MakeFile("b.txt");
  const TreeState before = State();
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    // "12 3" is not refused as a usage error but only when it is read as a number, so the message
    // quotes the value. The table above has "0 5", which does pass with its blank.
    std::vector<std::string> args = {"--name", "x", "--name-start", "12 3", P("a.txt"), P("b.txt")};
    // Options are also accepted after the paths.
    if (dry) args.push_back("--dry-run");
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "namoru-batch: '12 3' は数値ではありません.\n");
    EXPECT_EQ(State(), before);
  }
}

TEST_F(BatchCli, ImpossibleDateStopsAtItsFileAfterConvertingTheOnesBefore) {
  // Day 31 exists in January, March and May but not in April. The third file therefore stops the
  // run, and the fourth is not reached although its own date would be possible.
  const std::string jan = MakeFile("1.txt", Utc(2020, 1, 15));
  const std::string mar = MakeFile("2.txt", Utc(2020, 3, 15));
  const std::string apr = MakeFile("3.txt", Utc(2020, 4, 15));
  const std::string may = MakeFile("4.txt", Utc(2020, 5, 15));
  const TreeState before = State();

  // The dry run comes first, while the tree is untouched, and has to stop at the same file after
  // two planned lines.
  const Outcome dry = Run({"--dry-run", "--name", "n", "--modified", "*-*-31 *:*:*", jan, mar, apr, may});
  EXPECT_EQ(dry.status, 2);
  EXPECT_EQ(Lines(dry.out).size(), 2u) << dry.out;
  EXPECT_EQ(State(), before);

  // run.undo is written into the temporary folder, but State and Names skip names with that
  // ending, so the comparisons below do not see it.
  const Outcome o = Run({"--name", "n", "--modified", "*-*-31 *:*:*", "--undo-file", "run.undo", jan,
                         mar, apr, may});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "namoru-batch: 日付に変換できない値が渡されました.\n");
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{
                              jan + " → " + P("n0.txt") + kRenamed + "、ファイル日時変更成功、属性変更なし",
                              mar + " → " + P("n1.txt") + kRenamed + "、ファイル日時変更成功、属性変更なし"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"3.txt", "4.txt", "n0.txt", "n1.txt"}));
  // The stars keep the time of day, here midnight, so only the day moves from 15 to 31.
  EXPECT_EQ(State().at("n0.txt").mtimeNs, Utc(2020, 1, 31) * 1000000000LL);

  // The undo file holds the two converted files, and they go back.
  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out).size(), 2u);
  // Equal to the first snapshot means that names, last-write times and attributes are all back.
  EXPECT_EQ(State(), before);
}

// --- Progress -----------------------------------------------------------------

TEST_F(BatchCli, ProgressLineOnlyOnATerminalAndOnlyForManyFiles) {
  MakeFolder("many");
  for (int i = 0; i < 301; ++i) MakeFile("many/f" + std::to_string(i));
  MakeFile("one");
  // The first row has many files and a terminal; each of the others lacks one of the two, and
  // neither may draw anything.
  const struct {
    const char* why;
    std::string path;
    bool terminal;
    bool progress;
  } cases[] = {
      {"301 files on a terminal", P("many"), true, true},
      {"301 files, standard error not a terminal", P("many"), false, false},
      {"one file on a terminal", P("one"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Invocation inv({"--dry-run", "--attr", "a", c.path});
    inv.stderrOnTerminal = c.terminal;
    const Outcome o = Run(inv);
    EXPECT_EQ(o.status, 0);
    if (c.progress) {
      // The last state is always drawn, then the line is taken away again.
      EXPECT_NE(o.err.find("\r処理中 301/301 件（"), std::string::npos) << o.err;
      // The carriage return goes back to the start of the line, and the escape sequence erases
      // from there to its end.
      EXPECT_TRUE(o.err.ends_with("\r\x1b[K")) << o.err;
    } else {
      // Standard error sent to a file has to stay free of control characters.
      EXPECT_EQ(o.err, "");
    }
    // The result lines go to standard output in full, with or without progress.
    EXPECT_EQ(Lines(o.out).size(), c.path == P("one") ? 1u : 301u);
  }
}

// --- Code page ----------------------------------------------------------------

TEST_F(BatchCli, WritesItsLinesInShiftJisUnderAShiftJisLocale) {
  // Only asks whether the system has the locale. The test process keeps its own; the program gets
  // this one through LANG.
  locale_t sjis = ::newlocale(LC_CTYPE_MASK, "ja_JP.sjis", nullptr);
  if (!sjis) GTEST_SKIP() << "locale ja_JP.sjis is missing (run scripts/deps.sh)";
  ::freelocale(sjis);
  // Turns the UTF-8 literals of this file into the bytes that the program reads and prints under
  // that locale.
  auto cp932 = [](const std::string& utf8) { return FromUtf8(utf8, CodePage::Cp932).value(); };
  // 表 ends in the byte of the backslash, ソ as well.
  const std::string from = MakeFile(cp932("表.txt"));
  // That second byte is 0x5C. Code that looked for a backslash byte by byte would cut both the old
  // and the new name in the middle of a character.
  Invocation inv{{"--name", cp932("ソ"), from}};
  inv.locale = "ja_JP.sjis";
  const Outcome o = Run(inv);
  EXPECT_EQ(o.status, 0) << o.err;
  // The paths are expected byte for byte as they are on the disk, and the text around them in the
  // same code page.
  EXPECT_EQ(o.out, from + cp932(" → ") + P(cp932("ソ0.txt")) + cp932(kRenamed + kTail) + "\n");
  EXPECT_EQ(Names(), std::vector<std::string>{cp932("ソ0.txt")});
}

TEST_F(BatchCli, AFileInAFolderWhoseNameEndsInALeadByteStaysInItsFolder) {
  locale_t sjis = ::newlocale(LC_CTYPE_MASK, "ja_JP.sjis", nullptr);
  if (!sjis) GTEST_SKIP() << "locale ja_JP.sjis is missing (run scripts/deps.sh)";
  ::freelocale(sjis);
  // 0x81 opens a two-byte character in Shift_JIS; the "/" after it does not
  // belong to one.
  const std::string folder = "dir\x81";
  // Code that took 0x81 and the byte after it as one character would miss the "/" and see no
  // folder in front of the file name.
  const std::string from = MakeFile(folder + "/file.txt");
  Invocation inv{{"--name", "Z", from}};
  inv.locale = "ja_JP.sjis";
  const Outcome o = Run(inv);
  EXPECT_EQ(o.status, 0) << o.err;
  // The folder is listed too, and comes first because its name is the beginning of the other. Had
  // the separator been missed, Z0.txt would stand beside the folder instead of inside it.
  EXPECT_EQ(Names(), (std::vector<std::string>{folder, folder + "/Z0.txt"}));
}

}  // namespace
}  // namespace namoru::batch::test
