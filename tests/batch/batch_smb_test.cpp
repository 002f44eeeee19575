// namoru-batch on a share of a private Samba server: the conversion happens on
// the server, smbclient (a client we did not write) sees the result, the undo
// file takes it back, no existing file is replaced, sign-in, and a server that
// goes away in the middle of a run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "BatchFixture.h"
#include "tests/engine/SmbServer.h"
#include "tests/support/SamplePhotos.h"

namespace namoru::batch::test {
namespace {

using namoru::test::ProgramResult;
using namoru::test::SmbInfo;
using namoru::test::SmbServer;

int Year(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BatchSmbTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    server_ = std::make_unique<SmbServer>();
    if (!server_->Reason().empty()) GTEST_SKIP() << server_->Reason();
  }
  void TearDown() override {
    server_.reset();
    BatchTest::TearDown();
  }

  // Files f1.txt ... fN.txt in a folder of a share, made on the server's disk.
  std::string MakeShareFolder(const std::string& share, const std::string& folder, int n) {
    const std::string local = server_->ShareDir(share) + "/" + folder;
    EXPECT_EQ(mkdir(local.c_str(), 0755), 0);
    for (int i = 1; i <= n; ++i) std::ofstream(local + "/f" + std::to_string(i) + ".txt") << "content " << i;
    return server_->Url(share) + "/" + folder;
  }
  std::string Local(const std::string& share, const std::string& relative) const {
    return server_->ShareDir(share) + "/" + relative;
  }
  std::vector<std::string> Listed(const std::string& share, const std::string& folder, bool asUser = false) const {
    ProgramResult r = server_->Client(share, "cd \"" + folder + "\"; ls", asUser);
    std::vector<std::string> names;
    for (const std::string& line : Lines(r.output)) {
      std::istringstream words(line);
      std::string name;
      if (line.rfind("  ", 0) == 0 && (words >> name) && name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Content(const std::string& share, const std::string& relative) const {
    std::ifstream in(Local(share, relative));
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::unique_ptr<SmbServer> server_;
};

TEST_F(BatchSmbTest, ConvertsOnTheServerAndTheUndoTakesItBack) {
  const std::string url = MakeShareFolder(SmbServer::kGuestShare, "folder", 3);
  ASSERT_EQ(server_->Client(SmbServer::kGuestShare, "setmode folder/f2.txt +a").status, 0);
  std::map<std::string, SmbInfo> before;
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) {
    before[name] = server_->AllInfo(SmbServer::kGuestShare, std::string("folder/") + name);
    ASSERT_TRUE(before[name].found) << before[name].raw;
  }

  const Outcome run = Run({"--name", "p", "--created", "2001-*-* *:*:*", "--attr", "rh", "--undo-file",
                           P("undo"), url});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], url + "/f1.txt → " + url + "/p0.txt ： 変更成功、ファイル日時変更成功、属性変更成功");

  EXPECT_EQ(Listed(SmbServer::kGuestShare, "folder"), (std::vector<std::string>{"p0.txt", "p1.txt", "p2.txt"}));
  for (int i = 0; i < 3; ++i) {
    const std::string from = "f" + std::to_string(i + 1) + ".txt";
    const SmbInfo after = server_->AllInfo(SmbServer::kGuestShare, "folder/p" + std::to_string(i) + ".txt");
    EXPECT_EQ(after.attributes, 0x3u) << after.raw;
    EXPECT_EQ(Year(after.created), 2001) << after.raw;
    // Only the year changed (seconds cut; smbclient shows them rounded).
    EXPECT_LE(std::abs((after.created % 86400) - (before[from].created % 86400)), 1) << after.raw;
    EXPECT_LE(std::abs(after.written - before[from].written), 1) << after.raw;
  }

  const Outcome undo = Run({"--undo", P("undo")});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(Listed(SmbServer::kGuestShare, "folder"), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
  for (const auto& [name, was] : before) {
    const SmbInfo now = server_->AllInfo(SmbServer::kGuestShare, "folder/" + name);
    EXPECT_EQ(now.attributes, was.attributes) << name << now.raw;
    EXPECT_LE(std::abs(now.created - was.created), 1) << name << now.raw;
    EXPECT_LE(std::abs(now.written - was.written), 1) << name << now.raw;
  }
  std::ifstream content(Local(SmbServer::kGuestShare, "folder/f2.txt"));
  std::string text((std::istreambuf_iterator<char>(content)), {});
  EXPECT_EQ(text, "content 2");

  // A second undo of the same run changes nothing.
  const Outcome again = Run({"--undo", P("undo")});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(Has(again.err, "に元に戻しています（何も変更していません）")) << again.err;
  EXPECT_EQ(Listed(SmbServer::kGuestShare, "folder"), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
}

TEST_F(BatchSmbTest, AnExistingFileOnTheShareIsNeverReplaced) {
  const std::string url = MakeShareFolder(SmbServer::kGuestShare, "clash", 2);
  std::ofstream(Local(SmbServer::kGuestShare, "clash/P1.TXT")) << "keep me";

  const Outcome run = Run({"--name", "p", url + "/f1.txt", url + "/f2.txt"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Has(lines[0], "p0.txt ： 変更成功")) << lines[0];
  EXPECT_EQ(lines[1], url + "/f2.txt → " + url + "/p1.txt ： 変更失敗、ファイル日時変更なし、属性変更なし");
  EXPECT_EQ(Listed(SmbServer::kGuestShare, "clash"), (std::vector<std::string>{"P1.TXT", "f2.txt", "p0.txt"}));
  std::ifstream kept(Local(SmbServer::kGuestShare, "clash/P1.TXT"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "keep me");
}

TEST_F(BatchSmbTest, SignInWithAnAuthenticationFile) {
  const std::string url = MakeShareFolder(SmbServer::kAuthShare, "mine", 1);

  // As a guest: refused, each file a short line.
  const Outcome guest = Run({"--attr", "h", url});
  EXPECT_EQ(guest.status, 1) << guest.out << guest.err;
  EXPECT_EQ(guest.out, url + " ： 変更不可\n");

  const std::string auth = P("auth");
  WriteFile(auth, std::string("username = ") + SmbServer::kUser + "\npassword = " + SmbServer::kPassword + "\n");
  ASSERT_EQ(chmod(auth.c_str(), 0644), 0);
  const Outcome open = Run({"--smb-auth", auth, "--attr", "h", url});
  EXPECT_EQ(open.status, 2);
  EXPECT_TRUE(Has(open.err, "0600")) << open.err;
  EXPECT_EQ(server_->AllInfo(SmbServer::kAuthShare, "mine/f1.txt", true).attributes & 0x2u, 0u);

  ASSERT_EQ(chmod(auth.c_str(), 0600), 0);
  const Outcome user = Run({"--smb-auth", auth, "--attr", "h", "--undo-file", P("undo"), url});
  EXPECT_EQ(user.status, 0) << user.out << user.err;
  EXPECT_EQ(server_->AllInfo(SmbServer::kAuthShare, "mine/f1.txt", true).attributes, 0x2u);
  // The password appears nowhere.
  for (const std::string& text : {user.out, user.err, guest.out, guest.err, open.err, ReadFile(P("undo"))}) {
    EXPECT_FALSE(Has(text, SmbServer::kPassword));
  }
  const Outcome undo = Run({"--smb-auth", auth, "--undo", P("undo")});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(server_->AllInfo(SmbServer::kAuthShare, "mine/f1.txt", true).attributes, 0x80u);
}

TEST_F(BatchSmbTest, PathsAsAFileManagerGivesThemShowDecoded) {
  const std::string local = server_->ShareDir(SmbServer::kGuestShare) + "/写真 2024";
  ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
  std::ofstream(local + "/a.txt") << "a";
  const std::string base = "smb://127.0.0.1:" + std::to_string(server_->Port()) + "/guest";
  const Outcome run = Run({"--ext", "md", base + "/%E5%86%99%E7%9C%9F%202024/./a.txt"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, base + "/写真 2024/a.txt → " + base + "/写真 2024/a.md ： 変更成功、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(Listed(SmbServer::kGuestShare, "写真 2024"), std::vector<std::string>{"a.md"});

  const Outcome bad = Run({"--ext", "md", base + "/a%2Fb"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Has(bad.err, "smb://")) << bad.err;
}

// The server is killed while the run goes on: the rest of the files fail at
// once with short lines, the command ends, and its undo file can still be read.
// Photos on a share: their times set from the date taken, and names and order
// from it, read through the share's own connection; the undo takes both back.
TEST_F(BatchSmbTest, TimesAndNamesFromTheDateTakenOfPhotosOnTheShare) {
  using namoru::test::JpegWithDate;
  const std::string local = server_->ShareDir(SmbServer::kGuestShare) + "/photos";
  ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
  std::ofstream(local + "/a.jpg") << JpegWithDate("2021:07:08 09:10:11");
  std::ofstream(local + "/b.jpg") << JpegWithDate("2019:01:02 03:04:05");
  std::ofstream(local + "/c.jpg") << JpegWithDate("2020:05:06 07:08:09");
  std::ofstream(local + "/notes.txt") << "no photo";
  const std::string url = server_->Url(SmbServer::kGuestShare) + "/photos";
  std::map<std::string, SmbInfo> before;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "notes.txt"}) {
    before[name] = server_->AllInfo(SmbServer::kGuestShare, std::string("photos/") + name);
    ASSERT_TRUE(before[name].found) << before[name].raw;
  }

  const Outcome times = Run({"--modified-from", "taken", "--undo-file", P("times.undo"), url});
  EXPECT_EQ(times.status, 1) << times.out << times.err;
  EXPECT_TRUE(Has(times.out, url + "/a.jpg ： ファイル名変更なし、ファイル日時変更成功、属性変更なし")) << times.out;
  EXPECT_TRUE(Has(times.out, url + "/notes.txt ： 変更不可（撮影日時なし）")) << times.out;
  const std::map<std::string, std::time_t> taken = {
      {"a.jpg", Utc(2021, 7, 8, 9, 10, 11)}, {"b.jpg", Utc(2019, 1, 2, 3, 4, 5)}, {"c.jpg", Utc(2020, 5, 6, 7, 8, 9)}};
  for (const auto& [name, when] : taken) {
    const SmbInfo after = server_->AllInfo(SmbServer::kGuestShare, "photos/" + name);
    EXPECT_EQ(after.written, when) << name << after.raw;
    EXPECT_LE(std::abs(after.created - before[name].created), 1) << name << after.raw;
  }
  EXPECT_EQ(server_->AllInfo(SmbServer::kGuestShare, "photos/notes.txt").written, before["notes.txt"].written);
  const Outcome undoTimes = Run({"--undo", P("times.undo")});
  EXPECT_EQ(undoTimes.status, 0) << undoTimes.out << undoTimes.err;
  for (const auto& [name, was] : before) {
    EXPECT_LE(std::abs(server_->AllInfo(SmbServer::kGuestShare, "photos/" + name).written - was.written), 1) << name;
  }

  const Outcome names = Run({"--order", "taken", "--template", "{taken:%F}_{name}_{n:01}", "--undo-file",
                             P("names.undo"), url});
  EXPECT_EQ(names.status, 1) << names.out << names.err;
  const std::vector<std::string> lines = Lines(names.out);
  ASSERT_EQ(lines.size(), 4u) << names.out;
  EXPECT_TRUE(Has(lines[0], url + "/b.jpg → " + url + "/2019-01-02_b_01.jpg ： 変更成功")) << lines[0];
  EXPECT_TRUE(Has(lines[1], url + "/c.jpg → " + url + "/2020-05-06_c_02.jpg ： 変更成功")) << lines[1];
  EXPECT_TRUE(Has(lines[2], url + "/a.jpg → " + url + "/2021-07-08_a_03.jpg ： 変更成功")) << lines[2];
  EXPECT_EQ(lines[3], url + "/notes.txt ： 変更不可（撮影日時がありません）");
  EXPECT_EQ(Listed(SmbServer::kGuestShare, "photos"),
            (std::vector<std::string>{"2019-01-02_b_01.jpg", "2020-05-06_c_02.jpg", "2021-07-08_a_03.jpg",
                                      "notes.txt"}));
  const Outcome undoNames = Run({"--undo", P("names.undo")});
  EXPECT_EQ(undoNames.status, 0) << undoNames.out << undoNames.err;
  EXPECT_EQ(Listed(SmbServer::kGuestShare, "photos"),
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "notes.txt"}));
  EXPECT_EQ(Content(SmbServer::kGuestShare, "photos/a.jpg"), JpegWithDate("2021:07:08 09:10:11"));
}

TEST_F(BatchSmbTest, ServerStoppedInTheMiddleOfARun) {
  constexpr int kFiles = 300;
  const std::string url = MakeShareFolder(SmbServer::kGuestShare, "many", kFiles);

  const std::string undoFile = P("undo");
  bool stopped = false;
  const auto start = std::chrono::steady_clock::now();
  Invocation inv({"--name", "p", "--undo-file", undoFile, url});
  inv.actAfterLines = 5;
  inv.atLines = [&] {
    server_->Stop();
    stopped = true;
  };
  const auto [status, output, errors] = Run(std::move(inv));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(stopped) << output;
  EXPECT_EQ(status, 1) << output;
  EXPECT_LT(took, std::chrono::seconds(60));

  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(Has(lines[0], "変更成功")) << lines[0];
  EXPECT_TRUE(Has(lines.back(), " ： 変更不可")) << lines.back();
  // Every file is where the run left it: renamed, or untouched. A rename cut off
  // by the server's end may leave the empty file that reserved its new name
  // (one for each file in flight, over the run's several connections).
  int renamed = 0, kept = 0, reservations = 0;
  for (int i = 1; i <= kFiles; ++i) {
    struct stat st;
    if (::stat(Local(SmbServer::kGuestShare, "many/f" + std::to_string(i) + ".txt").c_str(), &st) == 0) ++kept;
    if (::stat(Local(SmbServer::kGuestShare, "many/p" + std::to_string(i - 1) + ".txt").c_str(), &st) == 0) {
      ++(st.st_size == 0 ? reservations : renamed);
    }
  }
  EXPECT_EQ(renamed + kept, kFiles);
  EXPECT_LE(reservations, 16);
  EXPECT_GE(renamed, 5);

  // The undo file is whole; with the server gone each file is left alone.
  const Outcome undo = Run({"--undo", undoFile});
  EXPECT_EQ(undo.status, 1) << undo.err;
  EXPECT_EQ(Lines(undo.out).size(), static_cast<std::size_t>(kFiles)) << undo.out;
  EXPECT_TRUE(Has(undo.out, "変更なし（ファイルが見つかりません）")) << undo.out;
}

// Files go over several connections at once; the server is stopped while
// many are in flight and comes back: nothing is lost, and the undo takes back
// every file the run changed.
TEST_F(BatchSmbTest, ServerStoppedInTheMiddleOfAParallelRunAndTheUndoTakesBackEveryFileDone) {
  constexpr int kFiles = 400;
  const std::string url = MakeShareFolder(SmbServer::kGuestShare, "flight", kFiles);
  const std::string undoFile = P("undo");
  Invocation inv({"--name", "p", "--attr", "a", "--undo-file", undoFile, url});
  inv.actAfterLines = 40;
  inv.atLines = [&] { server_->Stop(); };
  const auto [status, output, errors] = Run(std::move(inv));
  EXPECT_EQ(status, 1) << output;
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFiles));
  const auto done = static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                                   [](const std::string& l) { return Has(l, " ： 変更成功"); }));
  EXPECT_GE(done, 40);
  EXPECT_LT(done, kFiles) << "the server stopped before the run's end";

  ASSERT_EQ(server_->Restart(), "");
  const Outcome undo = Run({"--undo", undoFile});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  // Every file is back under its name with its content; what is left of the
  // new names is at most an empty reservation of a rename that was cut off.
  for (int i = 1; i <= kFiles; ++i) {
    EXPECT_EQ(Content(SmbServer::kGuestShare, "flight/f" + std::to_string(i) + ".txt"), "content " + std::to_string(i))
        << i << "\n" << undo.out;
  }
  int reservations = 0;
  for (int i = 0; i < kFiles; ++i) {
    struct stat st;
    if (::stat(Local(SmbServer::kGuestShare, "flight/p" + std::to_string(i) + ".txt").c_str(), &st) == 0) {
      EXPECT_EQ(st.st_size, 0) << i;
      ++reservations;
    }
  }
  EXPECT_LE(reservations, 16);
}

// Names that depend on each other keep the order of the list: a file whose
// new name another one gives up is renamed after it, also with many files in
// flight; those whose names are free go at once.
TEST_F(BatchSmbTest, ChainsOfNamesKeepTheirOrderAmongFilesInFlight) {
  const std::string local = Local(SmbServer::kGuestShare, "chain");
  ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
  // q1 ... q40 become q0 ... q39: each takes the name the one before gives up.
  // x1 ... x40 between them are free of the others.
  std::vector<std::string> args = {"--name", "q", "--name-start", "0", "--undo-file", P("undo")};
  for (int i = 1; i <= 40; ++i) {
    std::ofstream(local + "/q" + std::to_string(i) + ".txt") << "q " << i;
    std::ofstream(local + "/x" + std::to_string(i) + ".dat") << "x " << i;
  }
  const std::string url = server_->Url(SmbServer::kGuestShare) + "/chain/";
  for (int i = 1; i <= 40; ++i) args.push_back(url + "q" + std::to_string(i) + ".txt");
  const Outcome run = Run(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(Content(SmbServer::kGuestShare, "chain/q" + std::to_string(i) + ".txt"), "q " + std::to_string(i + 1)) << i;
  }
  struct stat st;
  EXPECT_NE(::stat((local + "/q40.txt").c_str(), &st), 0);

  // The free ones: all at once, each to its own name.
  std::vector<std::string> free = {"--name", "y", "--name-start", "1", "--undo-file", P("undo2")};
  for (int i = 1; i <= 40; ++i) free.push_back(url + "x" + std::to_string(i) + ".dat");
  const Outcome second = Run(free);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(Content(SmbServer::kGuestShare, "chain/y" + std::to_string(i) + ".dat"), "x " + std::to_string(i)) << i;
  }
  // The undo puts both back, the chain in the reverse order.
  EXPECT_EQ(Run({"--undo", P("undo2")}).status, 0);
  const Outcome undo = Run({"--undo", P("undo")});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(Content(SmbServer::kGuestShare, "chain/q" + std::to_string(i) + ".txt"), "q " + std::to_string(i)) << i;
    EXPECT_EQ(Content(SmbServer::kGuestShare, "chain/x" + std::to_string(i) + ".dat"), "x " + std::to_string(i)) << i;
  }
}

}  // namespace
}  // namespace namoru::batch::test
