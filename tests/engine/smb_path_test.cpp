// smb:// paths: how they split, how they go to the client library, and how an
// argument or a file manager's URI is decoded into the program's code page.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/os/SmbPath.h"

namespace namoru::test {
namespace {

TEST(SmbPath, Recognised) {
  EXPECT_TRUE(IsSmbPath("smb://host/share"));
  EXPECT_TRUE(IsSmbPath("SMB://host/share"));
  EXPECT_FALSE(IsSmbPath("/smb://host/share"));
  EXPECT_FALSE(IsSmbPath("smb:/host/share"));
  EXPECT_FALSE(IsSmbPath("smb"));
}

TEST(SmbPath, Splits) {
  struct Case {
    const char* path;
    SmbLocation want;
  };
  const Case cases[] = {
      {"smb://host/share", {"", "", "host", 0, "share", ""}},
      {"smb://host/share/", {"", "", "host", 0, "share", "/"}},
      {"smb://host:4450/share/a/b.txt", {"", "", "host", 4450, "share", "/a/b.txt"}},
      {"smb://user@host/share/x", {"", "user", "host", 0, "share", "/x"}},
      {"smb://DOM;user@10.0.0.1:445/s/x y", {"DOM", "user", "10.0.0.1", 445, "s", "/x y"}},
      {"smb://[::1]:4450/share/f", {"", "", "[::1]", 4450, "share", "/f"}},
  };
  for (const Case& c : cases) {
    std::optional<SmbLocation> got = ParseSmbPath(c.path, CodePage::Utf8);
    ASSERT_TRUE(got) << c.path;
    EXPECT_EQ(*got, c.want) << c.path;
  }
  // No share, no host, a bad port, a password in the path: refused.
  for (const char* bad : {"smb://host", "smb://host/", "smb:///share", "smb://host:x/share",
                          "smb://host:70000/share", "smb://u:secret@host/share", "smb://@host/share"}) {
    EXPECT_FALSE(ParseSmbPath(bad, CodePage::Utf8)) << bad;
  }
}

TEST(SmbPath, UrlEscapesWhatTheLibraryWouldDecode) {
  SmbLocation loc{"DOM", "user name", "host", 4450, "share", "/a b/100%/写真#1.txt"};
  EXPECT_EQ(SmbUrl(loc), "smb://DOM;user%20name@host:4450/share/a%20b/100%25/%E5%86%99%E7%9C%9F%231.txt");
  EXPECT_EQ(SmbShareUrl(loc), "smb://DOM;user%20name@host:4450/share");
  SmbLocation root{"", "", "h", 0, "s", ""};
  EXPECT_EQ(SmbUrl(root), "smb://h/s/");
}

TEST(SmbPath, ArgumentsDecodeIntoEitherCodePage) {
  for (CodePage cp : {CodePage::Utf8, CodePage::Cp932}) {
    SCOPED_TRACE(Name(cp));
    struct Case {
      const char* arg;
      const char* want;  // UTF-8; nullptr: refused
    };
    const Case cases[] = {
        {"smb://h/s/%E5%86%99%E7%9C%9F/a%20b.txt", "smb://h/s/写真/a b.txt"},
        {"smb://h/s/写真/./x/../a.txt", "smb://h/s/写真/a.txt"},
        {"smb://h/s//a///b", "smb://h/s/a/b"},
        {"smb://h/s/../..", "smb://h/s"},
        {"smb://h/s/100%", "smb://h/s/100%"},
        {"smb://h/s/50%zz", "smb://h/s/50%zz"},
        {"smb://dom;u@h:4450/s/a", "smb://dom;u@h:4450/s/a"},
        {"smb://h/s/a%2Fb", nullptr},   // a separator inside a name
        {"smb://h/s/a%00", nullptr},    // NUL
        {"smb://h/s/%FF%FE", nullptr},  // not UTF-8
        {"smb://h", nullptr},
    };
    for (const Case& c : cases) {
      std::optional<Text> got = DecodeSmbArgument(In(cp, c.arg), cp);
      if (!c.want) {
        EXPECT_FALSE(got) << c.arg;
        continue;
      }
      ASSERT_TRUE(got) << c.arg;
      EXPECT_EQ(*got, In(cp, c.want)) << c.arg;
    }
  }
  // A character CP932 cannot hold.
  EXPECT_FALSE(DecodeSmbArgument("smb://h/s/%F0%9F%98%80", CodePage::Cp932));
  EXPECT_TRUE(DecodeSmbArgument("smb://h/s/%F0%9F%98%80", CodePage::Utf8));
}

TEST(SmbPath, Cp932NamesReachTheLibraryAsUtf8) {
  // "表" is 0x95 0x5C in CP932: its second byte is a backslash.
  const Text path = In(CodePage::Cp932, "smb://h/s/表/ソ.txt");
  std::optional<SmbLocation> loc = ParseSmbPath(path, CodePage::Cp932);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->path, "/表/ソ.txt");
  EXPECT_EQ(SmbUrl(*loc), "smb://h/s/%E8%A1%A8/%E3%82%BD.txt");
}

}  // namespace
}  // namespace namoru::test
