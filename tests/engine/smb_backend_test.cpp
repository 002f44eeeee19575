// The SMB backend against a real Samba server of the test's own, through the
// operating-system layer as the engine calls it. smbclient reads back every
// write: attribute word, creation, access and write times, names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "SmbServer.h"
#include "bench/DelayProxy.h"
#include "engine/FileTime.h"
#include "engine/Metadata.h"
#include "engine/os/Lanes.h"
#include "engine/os/Os.h"
#include "engine/os/SmbBackend.h"
#include "tests/support/SamplePhotos.h"

namespace namoru::test {
namespace {

FileTime Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return FileTimeFromUnix(timegm(&tm), 0);
}

std::time_t Seconds(FileTime t) { return static_cast<std::time_t>(t / 10000000ULL - kEpochDifferenceSeconds); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SmbBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SmbServer; }
  static void TearDownTestSuite() {
    TheSmbBackend().Disconnect();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_->Reason().empty()) GTEST_SKIP() << server_->Reason();
    if (!server_->Running()) GTEST_SKIP() << "the server was stopped by an earlier test";
    TheSmbBackend().SetCredentials(std::nullopt);
    TheSmbBackend().SetPrompt(nullptr);
    TheSmbBackend().SetTimeoutMs(SmbBackend::kDefaultTimeoutMs);
    // A folder of the test's own in the guest share.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = info->name();
    local_ = server_->ShareDir(SmbServer::kGuestShare) + "/" + folder_;
    ASSERT_EQ(mkdir(local_.c_str(), 0755), 0);
    url_ = server_->Url(SmbServer::kGuestShare) + "/" + folder_;
  }

  // A file made on the server's disk, listed by the server as any other.
  std::string Make(const std::string& name, const std::string& content = "content") {
    std::ofstream(local_ + "/" + name) << content;
    return url_ + "/" + name;
  }
  SmbInfo Info(const std::string& name) { return server_->AllInfo(SmbServer::kGuestShare, folder_ + "/" + name); }
  void SetMode(const std::string& name, const std::string& mode) {
    ProgramResult r = server_->Client(SmbServer::kGuestShare, "setmode \"" + folder_ + "/" + name + "\" " + mode);
    ASSERT_EQ(r.status, 0) << r.output;
  }

  static SmbServer* server_;
  std::string folder_, local_, url_;
};

SmbServer* SmbBackendTest::server_ = nullptr;

TEST_F(SmbBackendTest, ListsAndFindsEntriesWithTheServersWord) {
  Make("a.txt");
  Make("Mixed.TXT");
  ASSERT_EQ(mkdir((local_ + "/sub").c_str(), 0755), 0);
  SetMode("a.txt", "+hs");

  std::optional<std::vector<DirEntry>> entries = TheOs().ListDirectory(url_);
  ASSERT_TRUE(entries);
  std::map<Text, std::uint32_t> got;
  for (const DirEntry& e : *entries) got[e.name] = e.attr;
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got["a.txt"], kAttrHidden | kAttrSystem);
  EXPECT_EQ(got["Mixed.TXT"] & ~kAttrArchive, kAttrNormal & ~kAttrArchive);
  EXPECT_EQ(got["sub"] & kAttrDirectory, kAttrDirectory);

  // The share ignores letter case: the entry comes back as stored.
  std::optional<DirEntry> found = TheOs().FindEntry(url_ + "/mixed.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Mixed.TXT");
  EXPECT_FALSE(TheOs().FindEntry(url_ + "/absent.txt"));
  EXPECT_FALSE(TheOs().ListDirectory(url_ + "/absent"));

  // A folder's identity, for a walk that must not enter it twice.
  auto a = TheOs().Identify(url_ + "/sub"), b = TheOs().Identify(url_ + "/sub/");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->Key(), b->Key());
  auto top = TheOs().Identify(url_);
  ASSERT_TRUE(top);
  EXPECT_NE(top->Key(), a->Key());
}

TEST_F(SmbBackendTest, AttributeWordsAsTheServerKeepsThem) {
  const std::string path = Make("f.txt");
  const SmbInfo before = Info("f.txt");
  const std::uint32_t words[] = {kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrArchive,
                                 kAttrReadOnly | kAttrHidden, kAttrHidden | kAttrSystem,
                                 kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, kAttrNormal,
                                 kAttrArchive | kAttrReadOnly, kAttrNormal};
  bool touched = false;
  for (std::uint32_t word : words) {
    SCOPED_TRACE(word);
    const Status set = TheOs().SetFileAttributes(path, word);
    ASSERT_TRUE(set) << set.Error();
    const SmbInfo info = Info("f.txt");
    EXPECT_EQ(info.attributes, word) << info.raw;
    EXPECT_EQ(TheOs().GetFileAttributes(path), word);
    // The times stay as they were: exactly where only read-only and archive
    // change, to the second where hidden or system do (smbclient shows them
    // rounded, so a time cut to its second may show one less).
    if (info.attributes & (kAttrHidden | kAttrSystem)) {
      EXPECT_LE(std::abs(info.created - before.created), 1);
      EXPECT_LE(std::abs(info.written - before.written), 1);
    } else if (!touched) {
      EXPECT_EQ(info.created, before.created);
      EXPECT_EQ(info.written, before.written);
    }
    touched = touched || (word & (kAttrHidden | kAttrSystem));
  }
  // Nothing there: fails and says so.
  EXPECT_EQ(TheOs().GetFileAttributes(url_ + "/absent"), kAttrFailed);
  EXPECT_FALSE(TheOs().SetFileAttributes(url_ + "/absent", kAttrHidden));
}

TEST_F(SmbBackendTest, TimesWithTheCreationTimeLeaveTheWordAlone) {
  const std::string path = Make("t.txt");
  SetMode("t.txt", "+rh");
  const FileTime creation = Utc(2001, 2, 3, 4, 5, 6), access = Utc(2011, 12, 13, 14, 15, 16),
                 write = Utc(2005, 6, 7, 8, 9, 10);
  {
    Result<OpenedFile> f = TheOs().OpenFile(path, Access::Write);
    ASSERT_TRUE(f) << f.Error();
    const Status set = TheOs().SetFileTimes(f->fd, f->state, creation, access, write);
    EXPECT_TRUE(set) << set.Error();
  }

  const SmbInfo info = Info("t.txt");
  EXPECT_EQ(info.created, Seconds(creation)) << info.raw;
  EXPECT_EQ(info.accessed, Seconds(access)) << info.raw;
  EXPECT_EQ(info.written, Seconds(write)) << info.raw;
  EXPECT_EQ(info.attributes, kAttrReadOnly | kAttrHidden) << info.raw;

  {
    Result<OpenedFile> f = TheOs().OpenFile(path, Access::Read);
    ASSERT_TRUE(f) << f.Error();
    EXPECT_EQ(f->state.Times(), (FileTimes{creation, access, write}));
    Result<TimeState> again = TheOs().ReadTimeState(f->fd);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Times(), (FileTimes{creation, access, write}));
    Result<FileIdentity> byFd = TheOs().Identify(f->fd), byPath = TheOs().Identify(path);
    ASSERT_TRUE(byFd && byPath);
    EXPECT_EQ(*byFd, *byPath);
  }

  // Another client changes the creation time: the next reading sees it.
  ProgramResult r = server_->Client(SmbServer::kGuestShare, "setmode \"" + folder_ + "/t.txt\" -r");
  ASSERT_EQ(r.status, 0);
  {
    Result<OpenedFile> f = TheOs().OpenFile(path, Access::Write);
    ASSERT_TRUE(f) << f.Error();
    EXPECT_TRUE(TheOs().SetFileTimes(f->fd, f->state, Utc(1999, 1, 1, 0, 0, 0), 0, 0));
  }
  EXPECT_EQ(Info("t.txt").created, Seconds(Utc(1999, 1, 1, 0, 0, 0)));
  EXPECT_EQ(Info("t.txt").written, Seconds(write));

  // A folder or nothing does not open.
  EXPECT_EQ(TheOs().OpenFile(url_, Access::Read).Error(), EISDIR);
  EXPECT_EQ(TheOs().OpenFile(url_ + "/absent", Access::Read).Error(), ENOENT);
}

TEST_F(SmbBackendTest, RenameNeverReplaces) {
  const std::string a = Make("a.txt", "A"), b = Make("b.txt", "B");
  Make("C.TXT", "C");

  // Onto an existing name, in the same or in other letter case: refused, nothing touched.
  EXPECT_EQ(TheOs().MoveFile(a, b).Error(), EEXIST);
  EXPECT_EQ(TheOs().MoveFile(a, url_ + "/c.txt").Error(), EEXIST);
  EXPECT_EQ(ReadAll(local_ + "/a.txt"), "A");
  EXPECT_EQ(ReadAll(local_ + "/b.txt"), "B");
  EXPECT_EQ(ReadAll(local_ + "/C.TXT"), "C");
  auto names = server_->List(SmbServer::kGuestShare, folder_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C.TXT", "a.txt", "b.txt"}));

  // To a free name.
  const Status moved = TheOs().MoveFile(a, url_ + "/new name.txt");
  ASSERT_TRUE(moved) << moved.Error();
  EXPECT_EQ(ReadAll(local_ + "/new name.txt"), "A");
  EXPECT_FALSE(Info("a.txt").found);

  // A change of letter case of the same file.
  const Status recased = TheOs().MoveFile(b, url_ + "/B.TXT");
  ASSERT_TRUE(recased) << recased.Error();
  names = server_->List(SmbServer::kGuestShare, folder_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "C.TXT", "new name.txt"}));
  EXPECT_EQ(ReadAll(local_ + "/B.TXT"), "B");

  // A missing source leaves no placeholder behind.
  EXPECT_FALSE(TheOs().MoveFile(url_ + "/gone.txt", url_ + "/free.txt"));
  EXPECT_FALSE(Info("free.txt").found);
  // Out of the share or to a local path: refused.
  EXPECT_FALSE(TheOs().MoveFile(url_ + "/B.TXT", local_ + "/x.txt"));
  EXPECT_FALSE(TheOs().MoveFile(url_ + "/B.TXT", url_ + "/.."));
}

// A file renamed here is known under its new name as that file at once,
// whatever a listing taken before held under the name: the files listed there
// left it before the rename (as the empty file that reserves a name does when
// the rename replaces it).
TEST_F(SmbBackendTest, RenamedFileIsKnownUnderItsNewNameWhateverAnEarlierListingHeldThere) {
  constexpr int kFiles = 16;
  auto name = [](char prefix, int i) { return prefix + std::to_string(i) + ".txt"; };
  std::vector<ino_t> ids;
  for (int i = 0; i < kFiles; ++i) {
    const std::optional<FileIdentity> id = TheOs().Identify(Make(name('f', i), "content " + std::to_string(i)));
    ASSERT_TRUE(id) << i;
    ids.push_back(id->inode);
    Make(name('p', i), "");
  }
  ASSERT_TRUE(TheOs().ListDirectory(url_));
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(::unlink((local_ + "/" + name('p', i)).c_str()), 0) << i;
  for (int i = 0; i < kFiles; ++i) {
    const Status moved = TheOs().MoveFile(url_ + "/" + name('f', i), url_ + "/" + name('p', i));
    ASSERT_TRUE(moved) << i << " " << moved.Error();
  }
  for (int i = 0; i < kFiles; ++i) {
    const std::optional<FileIdentity> id = TheOs().Identify(url_ + "/" + name('p', i));
    ASSERT_TRUE(id) << i;
    EXPECT_EQ(id->inode, ids[i]) << i;
    EXPECT_EQ(id->size, ("content " + std::to_string(i)).size()) << i;
  }
}

TEST_F(SmbBackendTest, SignInToTheUserShare) {
  const std::string share = server_->Url(SmbServer::kAuthShare);
  const std::string local = server_->ShareDir(SmbServer::kAuthShare) + "/" + folder_;
  ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
  std::ofstream(local + "/p.txt") << "p";
  const std::string path = share + "/" + folder_ + "/p.txt";

  // Guests are refused, and nothing is asked without a prompt.
  TheSmbBackend().Disconnect();
  const int refused = TheOs().ReadAttributes(path).Error();
  EXPECT_TRUE(refused == EACCES || refused == EPERM) << refused;

  // A wrong password asked three times, then given up.
  TheSmbBackend().Disconnect();
  int asked = 0;
  TheSmbBackend().SetPrompt([&](const Text& server, const Text& shareName, const Text& user) {
    EXPECT_EQ(server, "127.0.0.1");
    EXPECT_EQ(shareName, SmbServer::kAuthShare);
    EXPECT_EQ(user, "");
    ++asked;
    return std::optional<SmbCredentials>(SmbCredentials{"", SmbServer::kUser, Secret("wrong")});
  });
  EXPECT_EQ(TheOs().GetFileAttributes(path), kAttrFailed);
  EXPECT_EQ(asked, 3);

  // A share that does not exist: nobody is asked.
  TheSmbBackend().Disconnect();
  asked = 0;
  EXPECT_EQ(TheOs().GetFileAttributes(server_->Url("absent-share") + "/x"), kAttrFailed);
  EXPECT_EQ(asked, 0);

  // The right password from the prompt.
  TheSmbBackend().Disconnect();
  asked = 0;
  TheSmbBackend().SetPrompt([&](const Text&, const Text&, const Text&) {
    ++asked;
    return std::optional<SmbCredentials>(SmbCredentials{"WORKGROUP", SmbServer::kUser, Secret(SmbServer::kPassword)});
  });
  EXPECT_NE(TheOs().GetFileAttributes(path), kAttrFailed);
  EXPECT_TRUE(TheOs().SetFileAttributes(path, kAttrHidden));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(server_->AllInfo(SmbServer::kAuthShare, folder_ + "/p.txt", true).attributes, kAttrHidden);

  // From an authentication file, after a Kerberos ticket the server cannot
  // take; the guest share still goes without one.
  TheSmbBackend().Disconnect();
  TheSmbBackend().SetPrompt(nullptr);
  TheSmbBackend().SetCredentials(SmbCredentials{"", SmbServer::kUser, Secret(SmbServer::kPassword)});
  const std::string ticket = local_ + "/krb5cc";
  std::ofstream(ticket) << "not a ticket";
  setenv("KRB5CCNAME", ("FILE:" + ticket).c_str(), 1);
  const Status withTicket = TheOs().SetFileAttributes(path, kAttrNormal);
  unsetenv("KRB5CCNAME");
  EXPECT_TRUE(withTicket) << withTicket.Error();
  EXPECT_EQ(server_->AllInfo(SmbServer::kAuthShare, folder_ + "/p.txt", true).attributes, kAttrNormal);
  EXPECT_NE(TheOs().GetFileAttributes(Make("g.txt")), kAttrFailed);

  // The user named in the path and a file for another user: not offered.
  TheSmbBackend().Disconnect();
  const std::string other = "smb://someone@127.0.0.1:" + std::to_string(server_->Port()) + "/" +
                            SmbServer::kAuthShare + "/" + folder_ + "/p.txt";
  EXPECT_EQ(TheOs().GetFileAttributes(other), kAttrFailed);
  const std::string named = "smb://" + std::string(SmbServer::kUser) + "@127.0.0.1:" +
                            std::to_string(server_->Port()) + "/" + SmbServer::kAuthShare + "/" + folder_ + "/p.txt";
  EXPECT_NE(TheOs().GetFileAttributes(named), kAttrFailed);
}

TEST_F(SmbBackendTest, AuthenticationFileOnlyTheUsersOwn) {
  const std::string file = local_ + "/auth";
  std::ofstream(file) << "username = WORKGROUP\\" << SmbServer::kUser << "\npassword =  p w \ndomain = X\n";
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  Text error;
  std::optional<SmbCredentials> c = ReadSmbAuthFile(file, &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->user, SmbServer::kUser);
  EXPECT_EQ(c->domain, "X");
  EXPECT_EQ(c->password.Value(), "p w");

  for (mode_t mode : {0644, 0640, 0604, 0660}) {
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    EXPECT_FALSE(ReadSmbAuthFile(file, &error)) << std::oct << mode;
    EXPECT_NE(error.find(file), Text::npos);
  }
  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  EXPECT_TRUE(ReadSmbAuthFile(file, &error));
  // Another owner, a link, a folder, nothing: refused.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(ReadSmbAuthFile(file, &error));
  ASSERT_EQ(chown(file.c_str(), geteuid(), getegid()), 0);
  ASSERT_EQ(symlink(file.c_str(), (local_ + "/link").c_str()), 0);
  EXPECT_FALSE(ReadSmbAuthFile(local_ + "/link", &error));
  EXPECT_FALSE(ReadSmbAuthFile(local_, &error));
  EXPECT_FALSE(ReadSmbAuthFile(local_ + "/absent", &error));
  std::ofstream(file) << "password = x\n";
  EXPECT_FALSE(ReadSmbAuthFile(file, &error));
}

TEST_F(SmbBackendTest, ReadsAtAnOffsetThroughTheFilesHandle) {
  std::string content;
  for (int i = 0; i < 70000; ++i) content += static_cast<char>('a' + i % 26);
  const std::string path = Make("data.bin", content);
  Result<OpenedFile> f = TheOs().OpenFile(path, Access::Read);
  ASSERT_TRUE(f) << f.Error();

  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::size_t expected;  // bytes read
  } cases[] = {
      {0, 70000, 70000},          // all of it, more than one block
      {0, 16, 16},                // the first bytes
      {65530, 20, 20},            // across the first block's end
      {69990, 100, 10},           // past the end: up to the end
      {70000, 10, 0},             // at the end
      {1ull << 40, 10, 0},        // far beyond it
      {123, 0, 0},                // nothing asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " size " << c.size);
    std::string buffer(c.size, '\0');
    Result<std::size_t> n = TheOs().ReadAt(f->fd, buffer.data(), buffer.size(), c.offset);
    ASSERT_TRUE(n) << n.Error();
    ASSERT_EQ(*n, c.expected);
    EXPECT_EQ(buffer.substr(0, *n), content.substr(std::min<std::uint64_t>(c.offset, content.size()), *n));
  }

  // The handle serves its other uses after reading: its times, its rename
  // (the file is not held open on the server), its times again under the new name.
  std::string head(4, '\0');
  ASSERT_TRUE(TheOs().ReadAt(f->fd, head.data(), head.size(), 0));
  EXPECT_EQ(head, "abcd");
  ASSERT_TRUE(TheOs().MoveFile(path, url_ + "/renamed.bin"));
  const FileTime write = Utc(2004, 5, 6, 7, 8, 9);
  const Status set = TheOs().SetFileTimes(f->fd, f->state, 0, 0, write);
  EXPECT_TRUE(set) << set.Error();
  EXPECT_EQ(Info("renamed.bin").written, Seconds(write));
  ASSERT_TRUE(TheOs().ReadAt(f->fd, head.data(), head.size(), 26));
  EXPECT_EQ(head, "abcd");  // the same file under its new name

  // A handle closed already, and a file gone from the share.
  const int raw = f->fd.Get();
  f->fd.Close();
  Fd stale(TheSmbBackend().HandleSys(), raw);
  EXPECT_EQ(TheOs().ReadAt(stale, head.data(), head.size(), 0).Error(), EBADF);
  stale.Release();
  Result<OpenedFile> g = TheOs().OpenFile(url_ + "/renamed.bin", Access::Read);
  ASSERT_TRUE(g) << g.Error();
  ASSERT_EQ(unlink((local_ + "/renamed.bin").c_str()), 0);
  EXPECT_EQ(TheOs().ReadAt(g->fd, head.data(), head.size(), 0).Error(), ENOENT);
}

TEST_F(SmbBackendTest, PhotoMetadataOfFilesOnTheShare) {
  const std::string photo = Make("photo.jpg", JpegWithDate("2021:07:08 09:10:11"));
  const std::string png = Make("image.png", PhotoBytes(Exiv2::ImageType::png,
                                                       {{"Exif.Photo.DateTimeOriginal", "2019:01:02 03:04:05"}}));
  const std::string text = Make("notes.txt", "no photo");

  struct Case {
    std::string path;
    DateTaken::Status status;
    SystemTime clock;
  } cases[] = {
      {photo, DateTaken::Status::Found, SystemTime{2021, 7, 0, 8, 9, 10, 11, 0}},
      {png, DateTaken::Status::Found, SystemTime{2019, 1, 0, 2, 3, 4, 5, 0}},
      {text, DateTaken::Status::None, SystemTime{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // By its path (names and order), and through a descriptor held open (a run's).
    FileMetadata byPath(c.path);
    EXPECT_EQ(byPath.Taken().status, c.status);
    Result<OpenedFile> f = TheOs().OpenFile(c.path, Access::Write);
    ASSERT_TRUE(f) << f.Error();
    FileMetadata byFd(f->fd, f->state.size);
    EXPECT_EQ(byFd.Taken().status, c.status);
    if (c.status == DateTaken::Status::Found) {
      EXPECT_EQ(byPath.Taken().clock.wYear, c.clock.wYear);
      EXPECT_EQ(byPath.Taken().clock.wMonth, c.clock.wMonth);
      EXPECT_EQ(byPath.Taken().clock.wDay, c.clock.wDay);
      EXPECT_EQ(byPath.Taken().clock.wHour, c.clock.wHour);
      EXPECT_EQ(byPath.Taken().clock.wSecond, c.clock.wSecond);
      EXPECT_EQ(byFd.Taken(), byPath.Taken());
    }
  }
  FileMetadata values(photo);
  EXPECT_EQ(values.Value("Exif.Image.Model"), "Namoru Test");
  EXPECT_EQ(values.Value("Model"), "Namoru Test");
}

// What a reading costs on the wire, counted by a proxy in front of the server:
// a JPEG's date taken is one read of its first block, and opening a file to
// change it reads nothing.
TEST_F(SmbBackendTest, DateTakenOfAJpegIsOneReadOnTheWire) {
  Make("photo.jpg", JpegWithDate("2021:07:08 09:10:11"));
  bench::DelayProxy proxy(server_->Port(), std::chrono::microseconds(0), std::chrono::seconds(120));
  ASSERT_NE(proxy.Port(), 0);
  const std::string path =
      "smb://127.0.0.1:" + std::to_string(proxy.Port()) + "/" + SmbServer::kGuestShare + "/" + folder_ + "/photo.jpg";
  auto count = [](const bench::DelayProxy::Counts& c, const char* name) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (std::string(bench::Smb2CommandName(i)) == name) return c[i];
    }
    return std::uint64_t{0};
  };
  auto total = [](const bench::DelayProxy::Counts& c) {
    std::uint64_t n = 0;
    for (std::uint64_t x : c) n += x;
    return n;
  };
  // The proxy counts a request once it has passed it on: the answer's arrival shows it counted.
  Result<OpenedFile> f = TheOs().OpenFile(path, Access::Write);
  ASSERT_TRUE(f) << f.Error();
  const bench::DelayProxy::Counts opened = proxy.Requests();
  EXPECT_EQ(count(opened, "READ"), 0u);

  FileMetadata metadata(f->fd, f->state.size);
  ASSERT_EQ(metadata.Taken().status, DateTaken::Status::Found);
  EXPECT_EQ(metadata.Taken().clock.wYear, 2021);
  const bench::DelayProxy::Counts read = proxy.Requests();
  bench::DelayProxy::Counts added{};
  for (std::size_t i = 0; i < added.size(); ++i) added[i] = read[i] - opened[i];
  EXPECT_EQ(count(added, "READ"), 1u);
  EXPECT_EQ(count(added, "CREATE"), 1u);
  EXPECT_EQ(count(added, "CLOSE"), 1u);
  EXPECT_EQ(total(added), 3u);
  // Asked again: kept, nothing sent.
  EXPECT_EQ(metadata.Taken().clock.wYear, 2021);
  EXPECT_EQ(total(proxy.Requests()), total(read));
  TheSmbBackend().Disconnect();
}

// A lane's own connection reads the files opened over it, on its thread.
TEST_F(SmbBackendTest, ReadsOverALaneOnAnotherThread) {
  const std::string photo = Make("photo.jpg", JpegWithDate("2022:03:04 05:06:07"));
  std::unique_ptr<Lane> lane = MakeLane(photo);
  if (!lane) GTEST_SKIP() << "the library serves one thread here";
  ASSERT_TRUE(lane->Connect());
  DateTaken::Status status = DateTaken::Status::None;
  int year = 0;
  std::thread worker([&] {
    lane->Enter();
    {
      Result<OpenedFile> f = TheOs().OpenFile(photo, Access::Write);
      if (f) {
        FileMetadata metadata(f->fd, f->state.size);
        status = metadata.Taken().status;
        year = metadata.Taken().clock.wYear;
      }
    }
    lane->Leave();
  });
  worker.join();
  EXPECT_EQ(status, DateTaken::Status::Found);
  EXPECT_EQ(year, 2022);
}

// Last: it stops the suite's server.
TEST_F(SmbBackendTest, ZServerThatStopsAnsweringFailsWithinTheTimeout) {
  const std::string a = Make("a.txt"), b = Make("b.txt");
  TheSmbBackend().SetTimeoutMs(2000);
  TheSmbBackend().Disconnect();
  ASSERT_NE(TheOs().GetFileAttributes(a), kAttrFailed);

  server_->Freeze();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(TheOs().SetFileAttributes(a, kAttrHidden));
  auto first = std::chrono::steady_clock::now() - start;
  EXPECT_LT(first, std::chrono::seconds(10));
  // The next ones fail at once.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(TheOs().GetFileAttributes(b), kAttrFailed);
  EXPECT_FALSE(TheOs().MoveFile(b, url_ + "/c.txt"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  server_->Thaw();
  server_->Stop();

  // A server that is gone: refused at once, on a fresh connection too.
  TheSmbBackend().Disconnect();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(TheOs().GetFileAttributes(b), kAttrFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(std::filesystem::exists(local_ + "/b.txt"));
}

}  // namespace
}  // namespace namoru::test
