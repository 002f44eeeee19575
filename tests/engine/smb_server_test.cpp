// The private server itself: both shares answer, the second one only to its user.
#include <gtest/gtest.h>

#include "SmbServer.h"

namespace namoru::test {
namespace {

TEST(SmbServerFixture, GuestShareOpenUserShareClosedToGuests) {
  SmbServer server;
  if (!server.Reason().empty()) GTEST_SKIP() << server.Reason();
  std::ofstream(server.ShareDir(SmbServer::kGuestShare) + "/a.txt") << "x";
  std::ofstream(server.ShareDir(SmbServer::kAuthShare) + "/b.txt") << "y";

  EXPECT_EQ(server.List(SmbServer::kGuestShare), std::vector<std::string>{"a.txt"});
  ProgramResult refused = server.Client(SmbServer::kAuthShare, "ls");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("NT_STATUS_ACCESS_DENIED"), std::string::npos) << refused.output;
  ProgramResult user = server.Client(SmbServer::kAuthShare, "ls", true);
  EXPECT_EQ(user.status, 0) << user.output;
  EXPECT_NE(user.output.find("b.txt"), std::string::npos) << user.output;

  SmbInfo info = server.AllInfo(SmbServer::kGuestShare, "a.txt");
  EXPECT_TRUE(info.found) << info.raw;
  EXPECT_EQ(server.Client(SmbServer::kGuestShare, "setmode a.txt +hs").status, 0);
  EXPECT_EQ(server.AllInfo(SmbServer::kGuestShare, "a.txt").attributes & 0x06u, 0x06u);

  server.Stop();
  EXPECT_FALSE(server.Running());
  EXPECT_NE(server.Client(SmbServer::kGuestShare, "ls").status, 0);
}

}  // namespace
}  // namespace namoru::test
