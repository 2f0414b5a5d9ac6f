/*
 * Checks how settings are read from environment variables. Milliseconds and Count take a Setting
 * holding a variable name and a default text. They return the variable's value only when it is
 * plain decimal digits, above zero and within the bound, and the default otherwise. The
 * environment is process-wide, so each test sets or unsets its variable around each read.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(Settings, MillisecondsTakesAPositiveNumberAndFallsBackToTheDefault) {
  constexpr settings::Setting kTimeout{"ARMCTL_TEST_TIMEOUT_MS", "2500"};
  struct Case {
    const char* value;  // nullptr: unset
    long expected;
  } cases[] = {{nullptr, 2500},
               {"", 2500},
               {"300", 300},
               {"0", 2500},
               {"-5", 2500},
               {"+5", 2500},
               {"5 ", 2500},
               {"1.5", 2500},
               {"86400000", 86400000},
               {"86400001", 2500},
               {"99999999999999999999", 2500}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("ARMCTL_TEST_TIMEOUT_MS");
    } else {
      setenv("ARMCTL_TEST_TIMEOUT_MS", c.value, 1);
    }
    // Sign characters, spaces, fractions, zero and anything above 86400000 fall back to 2500, and
    // so does the overflowing twenty-digit value.
    EXPECT_EQ(settings::Milliseconds(kTimeout).count(), c.expected) << (c.value ? c.value : "(unset)");
  }
  unsetenv("ARMCTL_TEST_TIMEOUT_MS");
  EXPECT_EQ(settings::Milliseconds(settings::kRosCallTimeout).count(), 10000);
}

// A count is read as milliseconds are; only its bound differs.
TEST(Settings, CountIsAPositiveNumberUpToAMillion) {
  constexpr settings::Setting kLimit{"ARMCTL_TEST_LIMIT", "7"};
  // The bound is inclusive: 1000000 passes, while 1000001 and 0 fall back to 7.
  setenv("ARMCTL_TEST_LIMIT", "1000000", 1);
  EXPECT_EQ(settings::Count(kLimit), 1000000);
  setenv("ARMCTL_TEST_LIMIT", "1000001", 1);
  EXPECT_EQ(settings::Count(kLimit), 7);
  setenv("ARMCTL_TEST_LIMIT", "0", 1);
  EXPECT_EQ(settings::Count(kLimit), 7);
  unsetenv("ARMCTL_TEST_LIMIT");
  EXPECT_EQ(settings::Count(settings::kTunnelMaxStreams), 100);
}

}  // namespace
