#include "tunnel/timeout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(TimeoutFromHeaders, ParsesTheLastValueWithItsUnit) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    rpc::Metadata md;
    std::optional<nanoseconds> want;
  };
  const Case cases[] = {
      {{{"grpc-timeout", {"100m"}}}, 100ms},
      {{{"grpc-timeout", {"1H"}}}, 1h},
      {{{"grpc-timeout", {"2M"}}}, 2min},
      {{{"grpc-timeout", {"7u"}}}, 7us},
      {{{"grpc-timeout", {"9n"}}}, 9ns},
      {{{"grpc-timeout", {"1S", "2S"}}}, 2s},
      {{{"grpc-timeout", {"+5S"}}}, 5s},
      {{{"grpc-timeout", {"-5S"}}}, -5s},
      {{{"grpc-timeout", {"0S"}}}, 0s},
      {{{"grpc-timeout", {"5"}}}, std::nullopt},
      {{{"grpc-timeout", {"10x"}}}, std::nullopt},
      {{{"grpc-timeout", {"S"}}}, std::nullopt},
      {{{"grpc-timeout", {"+S"}}}, std::nullopt},
      {{{"grpc-timeout", {"+-5S"}}}, std::nullopt},
      {{{"grpc-timeout", {" 5S"}}}, std::nullopt},
      {{{"grpc-timeout", {"1.5S"}}}, std::nullopt},
      {{{"grpc-timeout", {"2S", "x"}}}, std::nullopt},
      {{{"grpc-timeout", {}}}, std::nullopt},
      {{{"Grpc-Timeout", {"1S"}}}, std::nullopt},
      {{}, std::nullopt},
      // Out of the signed 64-bit range as a number: malformed.
      {{{"grpc-timeout", {"9223372036854775808n"}}}, std::nullopt},
      {{{"grpc-timeout", {"9223372036854775807n"}}}, nanoseconds(kMax)},
      // In range as a number, out of range once multiplied: saturated.
      {{{"grpc-timeout", {"9223372036854775807H"}}}, nanoseconds(kMax)},
      {{{"grpc-timeout", {"3000000000M"}}}, nanoseconds(kMax)},
      {{{"grpc-timeout", {"-9223372036854775808S"}}}, nanoseconds(kMin)},
  };
  for (const auto& c : cases) {
    const auto got = grpctunnel::TimeoutFromHeaders(c.md);
    const std::string label =
        c.md.empty() || c.md.begin()->second.empty() ? "<none>" : c.md.begin()->second.back();
    EXPECT_EQ(got, c.want) << label;
  }
}

}  // namespace
