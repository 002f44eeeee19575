// Attribute words on real files: read-only through the permission bits, the
// other bits through user.DOSATTRIB, and what happens where that cannot be kept.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/DosAttrib.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using namespace std::string_literals;
using ostest::Mode;
using ostest::StoredDosAttrib;
using ostest::StoreDosAttrib;

class OsAttributesTest : public ostest::TempDirTest {
 protected:
  Os& os = TheOs();
};

TEST_F(OsAttributesTest, SynthesisedWordWithoutStoredValue) {
  struct Case {
    const char* name;
    std::string path;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"file-is-archive", MakeFile("a.txt"), kAttrArchive},
      {"read-only-file", MakeFile("r.txt", "x", 0444), kAttrArchive | kAttrReadOnly},
      {"dot-file-is-hidden", MakeFile(".profile"), kAttrArchive | kAttrHidden},
      {"folder", dir_, kAttrDirectory},
      {"dot-folder", (::mkdir(Path(".cache").c_str(), 0755), Path(".cache")), kAttrDirectory | kAttrHidden},
      {"trailing-slash-on-dot-folder", Path(".cache/"), kAttrDirectory | kAttrHidden},
      {"dot-component-is-not-hidden", dir_ + "/.", kAttrDirectory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os.GetFileAttributes(c.path), c.expected) << c.name;
  }
}

TEST_F(OsAttributesTest, StoredWordRulesExceptForDerivedBits) {
  struct Case {
    const char* name;
    std::string stored;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"hidden-system-no-archive", "0x6", kAttrHidden | kAttrSystem},
      {"stored-read-only-is-ignored", "0x21", kAttrArchive},
      {"stored-folder-bit-is-ignored", "0x30", kAttrArchive},
      {"zero-is-normal", "0x0", kAttrNormal},
      {"other-bits-pass-through", "0x120", 0x120},
      {"binary-v3", EncodeDosAttrib({0x24, std::nullopt}), kAttrArchive | kAttrSystem},
      {"unknown-version-reads-as-none", "\0\0\x06\0\x06\0\0\0\x01\0\0\0\x06\0\0\0"s, kAttrArchive},
      // Version 2 with a long name: larger than the first read's buffer.
      {"value-of-400-bytes", "0x6\0\x02\0\x02\0"s + "\0\0\0\0"s + "\x06\0\0\0"s + std::string(44, '\0') +
                                 std::string(350, 'n') + "\0"s,
       kAttrHidden | kAttrSystem},
  };
  for (const Case& c : cases) {
    const std::string p = MakeFile(std::string(c.name) + ".txt");
    StoreDosAttrib(p, c.stored);
    EXPECT_EQ(os.GetFileAttributes(p), c.expected) << c.name;
  }
}

TEST_F(OsAttributesTest, EachBitRoundTrips) {
  const std::uint32_t words[] = {
      kAttrArchive,
      kAttrReadOnly | kAttrArchive,
      kAttrHidden,
      kAttrSystem,
      kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive,
      kAttrReadOnly,
      kAttrNormal,
      kAttrArchive | kAttrNormal,  // a passed-through normal bit is dropped once another is set
  };
  for (std::uint32_t w : words) {
    const std::string p = MakeFile("f.txt");
    ASSERT_TRUE(os.SetFileAttributes(p, w)) << std::hex << w;
    const std::uint32_t expected = (w & ~kAttrNormal) == 0 ? kAttrNormal : (w & ~kAttrNormal);
    EXPECT_EQ(os.GetFileAttributes(p), expected) << std::hex << w;
    EXPECT_EQ((Mode(p) & 0222) == 0, (w & kAttrReadOnly) != 0) << std::hex << w;
    ::chmod(p.c_str(), 0644);
    ::unlink(p.c_str());
  }
}

TEST_F(OsAttributesTest, NothingIsWrittenWhenNothingDiffers) {
  const std::string plain = MakeFile("plain.txt");
  EXPECT_TRUE(os.SetFileAttributes(plain, kAttrArchive));
  EXPECT_TRUE(os.SetFileAttributes(plain, kAttrArchive | kAttrNormal));
  EXPECT_EQ(StoredDosAttrib(plain), std::nullopt);

  // Read-only alone is a permission change, not a stored value.
  EXPECT_TRUE(os.SetFileAttributes(plain, kAttrArchive | kAttrReadOnly));
  EXPECT_EQ(StoredDosAttrib(plain), std::nullopt);
  EXPECT_EQ(Mode(plain), 0444u);

  // A dot name is hidden by its name: asking for it not hidden changes nothing.
  const std::string dot = MakeFile(".dot");
  EXPECT_TRUE(os.SetFileAttributes(dot, kAttrArchive));
  EXPECT_EQ(StoredDosAttrib(dot), std::nullopt);
  EXPECT_EQ(os.GetFileAttributes(dot), kAttrArchive | kAttrHidden);

  // An existing value is left byte for byte when the word is the same.
  const std::string old = MakeFile("old.txt");
  StoreDosAttrib(old, "0x22");
  EXPECT_TRUE(os.SetFileAttributes(old, kAttrHidden | kAttrArchive));
  EXPECT_EQ(StoredDosAttrib(old), std::optional<std::string>("0x22"));
}

TEST_F(OsAttributesTest, StoredReadOnlyBitFollowsThePermissionBits) {
  const std::string p = MakeFile("s.txt");
  StoreDosAttrib(p, "0x2");
  ASSERT_TRUE(os.SetFileAttributes(p, kAttrHidden | kAttrReadOnly));
  EXPECT_EQ(DecodeDosAttrib(*StoredDosAttrib(p))->attrib, kAttrHidden | kAttrReadOnly);
  EXPECT_EQ(Mode(p), 0444u);
  ASSERT_TRUE(os.SetFileAttributes(p, kAttrHidden));
  EXPECT_EQ(DecodeDosAttrib(*StoredDosAttrib(p))->attrib, kAttrHidden);
  EXPECT_EQ(os.GetFileAttributes(p), kAttrHidden);
}

TEST_F(OsAttributesTest, DotFileKeepsHiddenWhenOtherBitsChange) {
  const std::string dot = MakeFile(".dot");
  ASSERT_TRUE(os.SetFileAttributes(dot, kAttrSystem));
  EXPECT_EQ(os.GetFileAttributes(dot), kAttrSystem | kAttrHidden);
  EXPECT_EQ(DecodeDosAttrib(*StoredDosAttrib(dot))->attrib, kAttrSystem | kAttrHidden);
}

TEST_F(OsAttributesTest, WritesVersion3AndKeepsAStoredCreationTime) {
  const std::string p = MakeFile("c.txt");
  StoreDosAttrib(p, EncodeDosAttrib({kAttrArchive, 0x01D0'0000'0000'0000ULL}));
  ASSERT_TRUE(os.SetFileAttributes(p, kAttrHidden | kAttrReadOnly));
  EXPECT_EQ(StoredDosAttrib(p),
            std::optional<std::string>(EncodeDosAttrib({kAttrHidden | kAttrReadOnly, 0x01D0'0000'0000'0000ULL})));

  const std::string folder = Path("sub");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(os.SetFileAttributes(folder, kAttrDirectory | kAttrSystem));
  EXPECT_EQ(StoredDosAttrib(folder),
            std::optional<std::string>(EncodeDosAttrib({kAttrDirectory | kAttrSystem, std::nullopt})));
  EXPECT_EQ(os.GetFileAttributes(folder), kAttrDirectory | kAttrSystem);
}

// The umask is fixed here so the added group write bit shows.
class UmaskSys : public Sys {
 public:
  mode_t GetUmask() override { return 0002; }
};

TEST_F(OsAttributesTest, ClearingReadOnlyAddsWriteBitsAsTheUmaskAllows) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {
      {0444, 0664},  // owner always, group where it may read; others never (umask)
      {0440, 0660},
      {0400, 0600},
      {0000, 0600},  // owner even without read
      {0404, 0604},
      {0555, 0775},  // execute bits stay
  };
  UmaskSys umask;
  ScopedOs scoped(umask);
  for (const Case& c : cases) {
    const std::string p = MakeFile("m.txt", "x", c.before);
    ASSERT_TRUE(TheOs().SetFileAttributes(p, kAttrArchive)) << std::oct << c.before;
    EXPECT_EQ(Mode(p), c.after) << std::oct << c.before;
    ::unlink(p.c_str());
  }
  const std::string w = MakeFile("w.txt", "x", 0764);
  ASSERT_TRUE(TheOs().SetFileAttributes(w, kAttrArchive | kAttrReadOnly));
  EXPECT_EQ(Mode(w), 0544u) << "every write bit goes";
}

TEST_F(OsAttributesTest, FollowsLinksAndFailsOnDanglingOnes) {
  const std::string target = MakeFile("target.txt");
  const std::string link = Path("link");
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  ASSERT_TRUE(os.SetFileAttributes(link, kAttrHidden | kAttrArchive));
  EXPECT_EQ(os.GetFileAttributes(target), kAttrHidden | kAttrArchive);

  const std::string dangling = Path("dangling");
  ASSERT_EQ(::symlink("missing", dangling.c_str()), 0);
  EXPECT_EQ(os.GetFileAttributes(dangling), kAttrFailed);
  EXPECT_FALSE(os.SetFileAttributes(dangling, kAttrArchive));
  EXPECT_EQ(os.GetFileAttributes(Path("missing")), kAttrFailed);
  EXPECT_EQ(os.ReadAttributes(Path("missing")).Error(), ENOENT);
}

// Records chmod and xattr writes in order; can fail either on request.
class RecordingSys : public Sys {
 public:
  std::vector<std::string> calls;
  int failSetXattr = 0;  // errno to fail with, 0 for none
  int failGetXattr = 0;
  int failChmod = 0;

  ssize_t GetXattr(const char* path, const char* name, void* buf, size_t size) override {
    if (failGetXattr) return errno = failGetXattr, -1;
    return Sys::GetXattr(path, name, buf, size);
  }
  int SetXattr(const char* path, const char* name, const void* buf, size_t size) override {
    calls.push_back("setxattr");
    if (failSetXattr) return errno = failSetXattr, -1;
    return Sys::SetXattr(path, name, buf, size);
  }
  int RemoveXattr(const char* path, const char* name) override {
    calls.push_back("removexattr");
    return Sys::RemoveXattr(path, name);
  }
  int Chmod(const char* path, mode_t mode) override {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    calls.push_back("chmod " + std::string(octal));
    if (failChmod) return errno = failChmod, -1;
    return Sys::Chmod(path, mode);
  }
  int FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags) override {
    calls.push_back("fsetxattr");
    if (failSetXattr) return errno = failSetXattr, -1;
    return Sys::FsetXattr(fd, name, buf, size, flags);
  }
  int FremoveXattr(int fd, const char* name) override {
    calls.push_back("fremovexattr");
    return Sys::FremoveXattr(fd, name);
  }
  int Fchmod(int fd, mode_t mode) override {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    calls.push_back("fchmod " + std::string(octal));
    if (failChmod) return errno = failChmod, -1;
    return Sys::Fchmod(fd, mode);
  }
  mode_t GetUmask() override { return 022; }
};

// A layer over a RecordingSys, with the calls at hand.
struct RecordingOs {
  RecordingSys sys;
  Os os{sys};
};

TEST_F(OsAttributesTest, StoresBeforeRemovingWriteBitsAndRestoresThemBeforeStoring) {
  RecordingOs rec;
  const std::string p = MakeFile("o.txt", "x", 0644);
  ASSERT_TRUE(rec.os.SetFileAttributes(p, kAttrReadOnly | kAttrHidden));
  EXPECT_EQ(rec.sys.calls, (std::vector<std::string>{"setxattr", "chmod 0444"}));

  rec.sys.calls.clear();
  ASSERT_TRUE(rec.os.SetFileAttributes(p, kAttrSystem));
  EXPECT_EQ(rec.sys.calls, (std::vector<std::string>{"chmod 0644", "setxattr"}));

  // Staying read-only while another bit changes: writable just for the store.
  ::chmod(p.c_str(), 0444);
  rec.sys.calls.clear();
  ASSERT_TRUE(rec.os.SetFileAttributes(p, kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(rec.sys.calls, (std::vector<std::string>{"chmod 0644", "setxattr", "chmod 0444"}));
  EXPECT_EQ(rec.os.GetFileAttributes(p), kAttrReadOnly | kAttrArchive);
}

TEST_F(OsAttributesTest, AKnownWordIsWrittenThroughTheOpenFileAfterARenameInTheSameOrder) {
  RecordingOs rec;
  const std::string p = MakeFile("o.txt", "x", 0644);
  const std::string q = Path("q.txt");
  Result<OpenedFile> file = rec.os.OpenFile(p, Access::ReadWrite);
  ASSERT_TRUE(file) << file.Error();
  const std::optional<KnownAttributes> known = Os::KnownFrom(*rec.os.Snapshot(*file));
  ASSERT_TRUE(known);
  ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0);

  // Nothing to write: no call but the one look, which says where the file is now.
  std::optional<FileIdentity> left;
  ASSERT_TRUE(rec.os.SetKnownFileAttributes(q, file->fd, *known, kAttrArchive, &left));
  EXPECT_TRUE(rec.sys.calls.empty());
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, *rec.os.Identify(q));

  // Stored first, write bits removed after, both through the descriptor.
  ASSERT_TRUE(rec.os.SetKnownFileAttributes(q, file->fd, *known, kAttrReadOnly | kAttrHidden, &left));
  EXPECT_EQ(rec.sys.calls, (std::vector<std::string>{"fsetxattr", "fchmod 0444"}));
  EXPECT_EQ(rec.os.GetFileAttributes(q), kAttrReadOnly | kAttrHidden);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, *rec.os.Identify(q));

  // A store that fails gives the write bits back and leaves the value as it was.
  KnownAttributes readOnly = *known;
  readOnly.mode = static_cast<mode_t>(S_IFREG | 0444);
  readOnly.stored = StoredValue{0, *ostest::StoredDosAttrib(q)};
  rec.sys.calls.clear();
  rec.sys.failSetXattr = EIO;
  EXPECT_EQ(rec.os.SetKnownFileAttributes(q, file->fd, readOnly, kAttrReadOnly | kAttrSystem, &left).Error(), EIO);
  EXPECT_EQ(rec.sys.calls, (std::vector<std::string>{"fchmod 0644", "fsetxattr", "fchmod 0444"}));
  EXPECT_FALSE(left);
  EXPECT_EQ(rec.os.GetFileAttributes(q), kAttrReadOnly | kAttrHidden);
}

// A file kept open from planning: the times store the new creation time and,
// where the attribute step would write the value anew, its word in the same
// write; the attribute step then writes no value of its own.
TEST_F(OsAttributesTest, TheTimesStoreTheWordAheadInOneWrite) {
  constexpr FileTime kCreation = 130'000'000'000'000'000ULL;  // 2012
  struct Case {
    const char* what;
    const char* oldName;
    const char* newName;
    std::uint32_t attr;
    int failChmod;
    std::vector<std::string> calls;  // the writes of both steps
    bool attrDone;
    std::uint32_t wordAfter;  // as the file has it after both steps
  };
  const Case cases[] = {
      {"hidden and archive", "a.txt", "b.txt", kAttrHidden | kAttrArchive, 0, {"fsetxattr"}, true,
       kAttrHidden | kAttrArchive},
      {"read-only as well", "a.txt", "b.txt", kAttrReadOnly | kAttrHidden, 0, {"fsetxattr", "fchmod 0444"}, true,
       kAttrReadOnly | kAttrHidden},
      // The word goes again, the creation time stays: the step that failed
      // leaves no bit of its own behind.
      {"failing attribute step", "a.txt", "b.txt", kAttrReadOnly | kAttrHidden, EPERM,
       {"fsetxattr", "fchmod 0444", "fsetxattr"}, false, kAttrArchive},
      // The new name is a dot name: the word is the attribute step's to decide.
      {"to a dot name", "a.txt", ".b", kAttrSystem, 0, {"fsetxattr", "fsetxattr"}, true,
       kAttrHidden | kAttrSystem},
      // Nothing for the word to change: one write, the creation time's.
      {"the word as it is", "a.txt", "b.txt", kAttrArchive, 0, {"fsetxattr"}, true, kAttrArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingOs rec;
    const std::string p = MakeFile(c.oldName, "x", 0644);
    const std::string q = Path(c.newName);
    Result<OpenedFile> file = rec.os.OpenFile(p, Access::ReadWrite);
    ASSERT_TRUE(file) << file.Error();
    std::optional<KnownAttributes> known = Os::KnownFrom(*rec.os.Snapshot(*file));
    ASSERT_TRUE(known);
    const WordAhead ahead{c.attr, &p, &q};
    ASSERT_TRUE(rec.os.SetKeptFileTimes(file->fd, file->state, kCreation, 0, 0, &*known, &ahead));
    ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0);
    rec.sys.failChmod = c.failChmod;
    std::optional<FileIdentity> left;
    EXPECT_EQ(rec.os.SetKnownFileAttributes(q, file->fd, *known, c.attr, &left).ok(), c.attrDone);
    EXPECT_EQ(rec.sys.calls, c.calls);
    EXPECT_EQ(rec.os.GetFileAttributes(q), c.wordAfter);
    const std::optional<std::string> stored = StoredDosAttrib(q);
    ASSERT_TRUE(stored);
    const std::optional<DosAttrib> decoded = DecodeDosAttrib(*stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->createTime, std::optional<FileTime>(kCreation));
    if (c.attrDone) {
      EXPECT_EQ(left, rec.os.Identify(q).value());
    }
  }
}

TEST_F(OsAttributesTest, FailedStoreUndoesTheChmod) {
  RecordingOs rec;
  rec.sys.failSetXattr = EIO;
  const std::string p = MakeFile("o.txt", "x", 0444);
  EXPECT_EQ(rec.os.SetFileAttributes(p, kAttrHidden).Error(), EIO);
  EXPECT_EQ(Mode(p), 0444u);
  EXPECT_EQ(StoredDosAttrib(p), std::nullopt);
  EXPECT_EQ(rec.sys.calls, (std::vector<std::string>{"chmod 0644", "setxattr", "chmod 0444"}));
}

TEST_F(OsAttributesTest, FailedChmodPutsTheStoredValueBack) {
  RecordingOs rec;
  rec.sys.failChmod = EPERM;
  const std::string fresh = MakeFile("fresh.txt");
  EXPECT_FALSE(rec.os.SetFileAttributes(fresh, kAttrReadOnly | kAttrSystem));
  EXPECT_EQ(StoredDosAttrib(fresh), std::nullopt) << "the value it had: none";
  EXPECT_EQ(Mode(fresh), 0644u);

  const std::string old = MakeFile("old.txt");
  StoreDosAttrib(old, "0x20");
  EXPECT_FALSE(rec.os.SetFileAttributes(old, kAttrReadOnly | kAttrSystem));
  EXPECT_EQ(StoredDosAttrib(old), std::optional<std::string>("0x20"));
}

TEST_F(OsAttributesTest, WithoutUserAttributesReadingSynthesisesAndOnlyReadOnlyCanChange) {
  RecordingOs noXattr;
  noXattr.sys.failGetXattr = ENOTSUP;
  noXattr.sys.failSetXattr = ENOTSUP;
  const std::string p = MakeFile("n.txt");
  StoreDosAttrib(p, "0x6");  // invisible on such a file system
  EXPECT_EQ(noXattr.os.GetFileAttributes(p), kAttrArchive);

  EXPECT_EQ(noXattr.os.SetFileAttributes(p, kAttrHidden | kAttrArchive).Error(), ENOTSUP);
  EXPECT_FALSE(noXattr.os.SetFileAttributes(p, kAttrReadOnly | kAttrSystem));
  EXPECT_EQ(Mode(p), 0644u) << "a failing write changes nothing, read-only included";
  EXPECT_EQ(noXattr.sys.calls, std::vector<std::string>{});

  EXPECT_TRUE(noXattr.os.SetFileAttributes(p, kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(Mode(p), 0444u);
  EXPECT_TRUE(noXattr.os.SetFileAttributes(p, kAttrArchive));
  EXPECT_EQ(Mode(p), 0644u);
  EXPECT_EQ(StoredDosAttrib(p), std::optional<std::string>("0x6"));
}

TEST_F(OsAttributesTest, UnreadableStoredValueFailsRatherThanGuessing) {
  RecordingOs broken;
  broken.sys.failGetXattr = EIO;
  const std::string p = MakeFile("e.txt");
  EXPECT_EQ(broken.os.ReadAttributes(p).Error(), EIO);
  EXPECT_EQ(broken.os.GetFileAttributes(p), kAttrFailed);
  EXPECT_FALSE(broken.os.SetFileAttributes(p, kAttrHidden));
  EXPECT_EQ(broken.sys.calls, std::vector<std::string>{});
}

}  // namespace
}  // namespace namoru

namespace namoru {
namespace {

// Counts the probes for the native attribute word.
class ProbeCountingSys : public Sys {
 public:
  int probes = 0;
  int answer = 0;            // errno the probe gets; 0 for the real answer
  bool shortValue = false;   // the probe reads two bytes, errno left at ENOTSUP

  ssize_t GetXattr(const char* path, const char* name, void* buf, size_t size) override {
    if (std::string(name) == "system.ntfs_attrib_be") {
      ++probes;
      if (answer) return errno = answer, -1;
      if (shortValue) return errno = ENOTSUP, 2;
    }
    return Sys::GetXattr(path, name, buf, size);
  }
};

TEST_F(OsAttributesTest, DeviceWithoutNativeWordsIsProbedOnce) {
  const std::string a = MakeFile("a.txt");
  const std::string b = MakeFile("b.txt");
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  if (major(st.st_dev) == 0) GTEST_SKIP() << "temporary folder on an anonymous device";

  ProbeCountingSys sys;  // the real answer on this file system: not supported
  Os os(sys);
  EXPECT_EQ(os.GetFileAttributes(a), kAttrArchive);
  EXPECT_TRUE(os.SetFileAttributes(b, kAttrHidden));
  EXPECT_EQ(os.GetFileAttributes(b), kAttrHidden);
  EXPECT_EQ(sys.probes, 1);

  ProbeCountingSys otherSys;  // an answer that says nothing of the device
  Os other(otherSys);
  otherSys.answer = ENODATA;
  EXPECT_EQ(other.GetFileAttributes(a), kAttrArchive);
  EXPECT_EQ(other.GetFileAttributes(b), kAttrHidden);
  EXPECT_EQ(otherSys.probes, 2);

  // A call that succeeded says nothing either, whatever errno still holds.
  ProbeCountingSys shortSys;
  Os shortOs(shortSys);
  shortSys.shortValue = true;
  EXPECT_EQ(shortOs.GetFileAttributes(a), kAttrArchive);
  EXPECT_EQ(shortOs.GetFileAttributes(b), kAttrHidden);
  EXPECT_EQ(shortSys.probes, 2);
}

}  // namespace
}  // namespace namoru
