// A DDS test that finds no loopback configuration fails; it is never skipped and never reaches DDS.

#include "dds_env.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Restores the variable when the object is destroyed, or unsets it if it was absent, so the test's
// setenv and unsetenv calls don't leak into later tests. name_ keeps the caller's pointer, so it
// must outlive the object.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(DdsEnv, ATestWithoutTheLoopbackConfigurationFails) {
  SavedEnv uri("CYCLONEDDS_URI");
  SavedEnv domain("ROS_DOMAIN_ID");
  setenv("ROS_DOMAIN_ID", "7", 1);
  unsetenv("CYCLONEDDS_URI");
  // RequireLoopbackDomain both records a non-fatal gtest failure naming the missing variable and
  // throws; both effects are checked.
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(dds_env::RequireLoopbackDomain(), std::runtime_error),
                          "CYCLONEDDS_URI");

  setenv("CYCLONEDDS_URI", "file:///somewhere.xml", 1);
  unsetenv("ROS_DOMAIN_ID");
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(dds_env::RequireLoopbackDomain(), std::runtime_error),
                          "ROS_DOMAIN_ID");

  // With both variables set, the domain id is parsed from ROS_DOMAIN_ID and returned.
  setenv("ROS_DOMAIN_ID", "17", 1);
  EXPECT_EQ(dds_env::RequireLoopbackDomain(), 17u);
}

}  // namespace
