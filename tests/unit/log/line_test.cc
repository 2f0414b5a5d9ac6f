/*
 * Tests the text line format of logging::Logger through options that capture lines in a string and
 * fix the clock. The tests cover the timestamp layout, level tags with an optional call site,
 * level filtering, and record numbers under concurrent writers. They also check that write
 * failures are reported, and that fatal and panic records are written last before the process
 * exits with status 1 or 2. The logger's callbacks read the fixture's now and append to its lines,
 * so tests change now between Emit calls to set each record's time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"
#include "log/logger.h"
#include "test_support.h"

namespace {

using logging::CallSite;
using logging::Level;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const CallSite kSite{"/src/server/main.cc", 57};

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestZone(); }

  // Lines go to `lines`, time is `now`, and the process is never taken for a service.
  logging::Options Captured() {
    logging::Options options;
    // Both callbacks capture this, so the options stay usable only while the fixture lives.
    options.now = [this] { return now; };
    options.write = [this](std::string_view line) {
      lines += line;
      return std::error_code();
    };
    options.cgroup_path = "/dev/null";
    return options;
  }

  std::chrono::system_clock::time_point now = kT0;
  std::string lines;
};

TEST_F(LineTest, TimeLayoutDropsTrailingZerosOfTheFraction) {
  // Trailing zeros of the nanosecond fraction are cut, and the dot goes when nothing is left: 120
  // ms prints as .12 and 500000 ns as .0005. An offset of 14 hours less a second moves the time
  // into the next day.
  const std::vector<std::pair<std::chrono::system_clock::duration, std::string>> cases = {
      {nanoseconds(0), "2024-05-06 10:08:09"},
      {milliseconds(120), "2024-05-06 10:08:09.12"},
      {nanoseconds(500'000), "2024-05-06 10:08:09.0005"},
      {nanoseconds(1), "2024-05-06 10:08:09.000000001"},
      {nanoseconds(999'999'999), "2024-05-06 10:08:09.999999999"},
      {std::chrono::hours(14) - std::chrono::seconds(1), "2024-05-07 00:08:08"},
  };
  for (const auto& [offset, text] : cases) EXPECT_EQ(logging::FormatTime(kT0 + offset), text);
  // Whole seconds round down also before 1970.
  EXPECT_EQ(logging::FormatTime(std::chrono::system_clock::time_point(-nanoseconds(1))),
            "1970-01-01 02:59:59.999999999");
}

TEST_F(LineTest, EveryLevelWithAndWithoutCallSite) {
  logging::Logger logger(Captured());
  // A filtered record takes no number, so the first written line is number 1.
  logger.Emit(Level::kDebug, "filtered at info, takes no number", kSite);
  now = kT0 + milliseconds(120);
  logger.Emit(Level::kError, "TunnelServer error:  EOF", kSite);
  logger.Emit(Level::kWarning, "delay 12 ms above 10", CallSite{"conf/conf.cc", 3});
  now = kT0 + nanoseconds(1);
  logger.Emit(Level::kInfo, "Use config file conf/config.yaml", kSite);
  // With nullopt, the call site is left off the end of the line.
  logger.Emit(Level::kInfo, "Journal logging enabled", std::nullopt);
  logger.SetLevel(Level::kDebug);
  now = kT0;
  logger.Emit(Level::kDebug, "stream client context done, context canceled", kSite);
  logger.Emit(Level::kTrace, "trace stays below debug", kSite);

  // Each line holds the time, the record number, the bracketed level tag, the message and
  // file:line when one is given; kWarning prints as WARN.
  EXPECT_EQ(
      lines,
      "2024-05-06 10:08:09.12 1 [ERROR] TunnelServer error:  EOF /src/server/main.cc:57\n"
      "2024-05-06 10:08:09.12 2 [WARN] delay 12 ms above 10 conf/conf.cc:3\n"
      "2024-05-06 10:08:09.000000001 3 [INFO] Use config file conf/config.yaml /src/server/main.cc:57\n"
      "2024-05-06 10:08:09.000000001 4 [INFO] Journal logging enabled\n"
      "2024-05-06 10:08:09 5 [DEBUG] stream client context done, context canceled /src/server/main.cc:57\n");
}

TEST_F(LineTest, NumbersFollowOutputOrderAcrossThreads) {
  logging::Logger logger(Captured());
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The threads share the logger by reference and join when this block ends, before lines is
      // read.
      threads.emplace_back([&logger] {
        for (int i = 0; i < kLinesEach; ++i) logger.Emit(Level::kInfo, "tick", kSite);
      });
    }
  }
  // `lines` is only appended to under the logger's lock; a race would also show here as torn lines.
  std::size_t start = 0;
  // Record numbers must rise by one from line to line across all 8 × 500 = 4000 lines, so
  // numbering follows the order of output.
  for (int expected = 1; expected <= kThreads * kLinesEach; ++expected) {
    const std::size_t end = lines.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(lines.substr(start, end - start),
              "2024-05-06 10:08:09 " + std::to_string(expected) + " [INFO] tick /src/server/main.cc:57");
    start = end + 1;
  }
  // No bytes may follow the last expected line.
  EXPECT_EQ(start, lines.size());
}

TEST_F(LineTest, WriteFailureIsReportedAndLoggingGoesOn) {
  // The test runs in a child because the failure report goes to that process's standard error.
  const ChildResult result = RunInChild([this] {
    logging::Options options = Captured();
    // With EBADF every write fails; each failure is reported on its own line and the second record
    // is still attempted.
    options.write = [](std::string_view) { return std::error_code(EBADF, std::system_category()); };
    logging::Logger logger(options);
    logger.Emit(Level::kInfo, "first", kSite);
    logger.Emit(Level::kError, "second", kSite);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err,
            "Failed to write to log, Bad file descriptor\n"
            "Failed to write to log, Bad file descriptor\n");
}

using LineDeathTest = LineTest;

TEST_F(LineDeathTest, FatalAndPanicWriteTheRecordThenExit) {
  auto emit_then_exit = [this](Level level) {
    logging::Options options = Captured();
    // EXPECT_EXIT checks the child's standard error, so these lines are what the Exactly patterns
    // below match.
    options.write = {};  // standard error
    logging::Logger logger(options);
    logger.Emit(Level::kInfo, "before", kSite);
    logger.Emit(level, "read config file fail :EOF", kSite);
  };
  EXPECT_EXIT(emit_then_exit(Level::kFatal), ::testing::ExitedWithCode(1),
              Exactly("2024-05-06 10:08:09 1 [INFO] before /src/server/main.cc:57\n"
                      "2024-05-06 10:08:09 2 [FATAL] read config file fail :EOF /src/server/main.cc:57\n"));
  // Status 2 by a normal exit: ExitedWithCode does not accept an abort's signal.
  EXPECT_EXIT(emit_then_exit(Level::kPanic), ::testing::ExitedWithCode(2),
              Exactly("2024-05-06 10:08:09 1 [INFO] before /src/server/main.cc:57\n"
                      "2024-05-06 10:08:09 2 [PANIC] read config file fail :EOF /src/server/main.cc:57\n"));
}

TEST_F(LineDeathTest, FatalRecordIsTheLastLineWhileOtherThreadsLog) {
  // The regex ends in $, so boom must be the final line: no noise line may be written after the
  // fatal record.
  auto fatal_amid_noise = [this] {
    logging::Options options = Captured();
    // written counts completed writes; waiting for 100 of them makes sure the noise threads are
    // well under way before the fatal record.
    std::atomic<int> written = 0;
    options.write = [&written](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      ++written;
      return std::error_code();
    };
    logging::Logger logger(options);
    std::vector<std::jthread> noise;
    for (int t = 0; t < 4; ++t) {
      noise.emplace_back([&logger](std::stop_token stop) {
        while (!stop.stop_requested()) logger.Emit(Level::kInfo, "noise", kSite);
      });
    }
    while (written < 100) std::this_thread::yield();
    logger.Emit(Level::kFatal, "boom", kSite);
  };
  EXPECT_EXIT(fatal_amid_noise(), ::testing::ExitedWithCode(1),
              "\\[FATAL\\] boom /src/server/main\\.cc:57\n$");
}

}  // namespace
