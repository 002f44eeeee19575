/*
 * Checks when a ScopeExit callback runs: on return, on a throw, and not after Dismiss. Both tests
 * record calls in a string, so order and count show together.
 */
#include "engine/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace namoru {
namespace {

TEST(ScopeExitTest, RunsOnEveryWayOutUnlessDismissed) {
  std::string steps;
  auto leave = [&](int how) {
    ScopeExit back([&] { steps += "back;"; });
    if (how == 0) return;
    if (how == 1) throw std::runtime_error("thrown");
    back.Dismiss();
  };
  leave(0);
  EXPECT_THROW(leave(1), std::runtime_error);
  leave(2);
  // Two entries for three calls: leave(2) dismissed its guard.
  EXPECT_EQ(steps, "back;back;");
}

TEST(ScopeExitTest, LaterStepsRunFirst) {
  std::string steps;
  {
    ScopeExit first([&] { steps += "first;"; });
    ScopeExit second([&] { steps += "second;"; });
  }
  EXPECT_EQ(steps, "second;first;");
}

}  // namespace
}  // namespace namoru
