/*
 * Checks core::Error, core::Status and core::Result. Errors match by identity through chains of
 * wrapping rather than by message text. Errors with a status expose its code while plain ones
 * report kUnknown, and both render in log text as their bare message. A Result holds either a
 * value or an Error, and a default Status is ok, with code kOk and an empty message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/context.h"
#include "core/status.h"

namespace {

using core::Code;
using core::Error;

TEST(Error, IsFollowsWrappingByIdentityNotText) {
  const Error sentinel = Error::Plain("not found");
  const Error lookalike = Error::Plain("not found");
  // Is walks from the outer error inward, so twice matches wrapped and sentinel. The lookalike has
  // the same text but is a different error, and an inner error does not match its wrapper.
  const Error wrapped = Error::Wrap("lookup: not found", sentinel);
  const Error twice = Error::WrapStatus(Code::kUnavailable, "call failed", wrapped);

  EXPECT_TRUE(twice.Is(sentinel));
  EXPECT_TRUE(twice.Is(wrapped));
  EXPECT_FALSE(twice.Is(lookalike));
  EXPECT_FALSE(sentinel.Is(twice));
  EXPECT_TRUE(Error(sentinel).Is(sentinel));  // a copy is the same error
}

TEST(Error, CodesOfStatusAndPlainErrors) {
  struct Case {
    Error error;
    Code code;
    bool has_status;
    std::string message;
  };
  // A status built with kOk is still an error: it has a status, but its code reads kUnknown.
  // Wrapping Canceled gives an error with no status of its own, whose message is only the outer
  // text.
  const Case cases[] = {
      {Error::Plain("boom"), Code::kUnknown, false, "boom"},
      {Error::Status(Code::kNotFound, "no such"), Code::kNotFound, true, "no such"},
      {Error::Status(Code::kOk, "ok is no error"), Code::kUnknown, true, "ok is no error"},
      {core::Canceled(), Code::kCanceled, true, "context canceled"},
      {core::DeadlineExceeded(), Code::kDeadlineExceeded, true, "context deadline exceeded"},
      {Error::Wrap("outer", core::Canceled()), Code::kUnknown, false, "outer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.message;
    EXPECT_EQ(c.error.has_status(), c.has_status) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
  }
  // IsCode looks through wrapping to the inner status. A plain error has no code to match, not
  // even kUnknown.
  EXPECT_TRUE(Error::Wrap("outer", core::Canceled()).IsCode(Code::kCanceled));
  EXPECT_FALSE(Error::Plain("x").IsCode(Code::kUnknown));
}

TEST(Status, ResultCarriesValueOrError) {
  core::Result<std::string> good = std::string("v");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "v");
  EXPECT_TRUE(good.status().ok());

  // A Result built from an Error is not ok, and its status carries that error's code.
  core::Result<std::string> bad = Error::Status(Code::kInternal, "broken");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "broken");
  EXPECT_EQ(bad.status().code(), Code::kInternal);

  core::Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.code(), Code::kOk);
  EXPECT_EQ(ok.message(), "");
}

}  // namespace

#include "log/format.h"

namespace {

TEST(Error, RendersInLogTextsAsItsMessage) {
  const core::Error err = core::Error::Status(core::Code::kUnknown, "ErrorCode: 101300018, session token check fail");
  std::optional<core::Error> none;
  EXPECT_EQ(logging::Sprintf("TunnelServer error: %v", err), "TunnelServer error: ErrorCode: 101300018, session token check fail");
  // An empty optional error and an ok Status both render as "<nil>".
  EXPECT_EQ(logging::Sprintf("%v", none), "<nil>");
  EXPECT_EQ(logging::Sprintf("%v|%v", core::Status(), core::Status(err)),
            "<nil>|ErrorCode: 101300018, session token check fail");
}

}  // namespace
