/*
 * Checks that BinNameFromPath keeps the last path element, ignoring trailing slashes, drops a
 * leading "__" only before "debug", and gives "." for an empty path and "/" for slashes only.
 */
#include "unique/unique.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unique {
namespace {

TEST(BinName, FromExecutablePaths) {
  struct Case {
    std::string path;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"/opt/varnel/bin/arm_control_server", "arm_control_server"},
      {"arm_control_server", "arm_control_server"},
      {"/tmp/__debug_bin3141", "debug_bin3141"},
      {"/tmp/__debug__debug", "debug__debug"},
      {"/tmp/my__debug_bin", "my__debug_bin"},
      {"/tmp/__debu", "__debu"},
      {"/tmp/__debug/server", "server"},
      {"/opt/server/", "server"},
      {"", "."},
      {"/", "/"},
      {"//", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BinNameFromPath(c.path), c.name);
  }
}

// The name of the running test binary itself.
TEST(BinName, OfThisProcess) { EXPECT_EQ(GetBinName(), "unique_test"); }

}  // namespace
}  // namespace unique
