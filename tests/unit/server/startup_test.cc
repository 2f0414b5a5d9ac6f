#include "server/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server {
namespace {

TEST(LevelForRunMode, OnlyDebugInAnyLetterCase) {
  for (const std::string mode : {"debug", "DEBUG", "Debug", "dEbUg"}) {
    EXPECT_EQ(LevelForRunMode(mode), logging::Level::kDebug) << mode;
  }
  for (const std::string mode : {"", "debug ", " debug", "debugx", "debu", "release", "info", "trace"}) {
    EXPECT_EQ(LevelForRunMode(mode), logging::Level::kInfo) << mode;
  }
}

}  // namespace
}  // namespace server
