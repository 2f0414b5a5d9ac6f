// The log:: entry points, through the process logger. Each case runs in a child process, where the
// process logger is created fresh: this test process itself never logs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>

#include "subprocess.h"
#include "log/log.h"
#include "test_support.h"

namespace {

// Failure is printed through LogText, so eof shows up as EOF in the expected lines.
struct Failure {
  std::string text;
};
std::string LogText(const Failure& f) { return f.text; }

// Each child sets up its logger with a fixed clock, so timestamps are predictable, and with a
// cgroup path that is not taken for a service.
void ConfigureProcessLogger() {
  UseTestZone();
  logging::Options options;
  options.now = [] { return kT0; };
  options.cgroup_path = "/dev/null";
  ASSERT_TRUE(logging::Configure(std::move(options)));
}

// Writes to standard output the line that the log call on the line before should have written.
void Expect(std::string_view level, std::string_view message, std::uint_least32_t line) {
  // The counter starts at 1 in each child and tracks the logger's record numbers, because every
  // record that is written has exactly one Expect call.
  static int number = 0;
  const std::string text = "2024-05-06 10:08:09 " + std::to_string(++number) + " [" + std::string(level) +
                           "] " + std::string(message) + " " + std::source_location::current().file_name() +
                           ":" + std::to_string(line) + "\n";
  // The logger writes records to standard error and Expect writes the same lines to standard
  // output, so the test compares the two streams.
  ASSERT_EQ(write(STDOUT_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(FacadeTest, EveryFormWritesItsLevelMessageAndCallSite) {
  const ChildResult result = RunInChild([] {
    ConfigureProcessLogger();
    const Failure eof{"EOF"};
    log::Debugf("hidden at info level %d", 1);
    log::Infof("Use config file %s", "conf/config.yaml");
    Expect("INFO", "Use config file conf/config.yaml", __LINE__ - 1);
    // Without a format string, a space is added only between neighbouring arguments that are not
    // strings: 2 and 3 get one, the string pieces do not.
    log::Info("loaded ", 2, 3, " topics, ", eof, eof);
    Expect("INFO", "loaded 2 3 topics, EOF EOF", __LINE__ - 1);
    log::Infoln("state", 1, true);
    Expect("INFO", "state 1 true", __LINE__ - 1);
    log::Println("session close, err:", std::optional<Failure>());
    Expect("INFO", "session close, err: <nil>", __LINE__ - 1);
    log::Warnf("delay %d ms above %v", 12, 10);
    Expect("WARN", "delay 12 ms above 10", __LINE__ - 1);
    log::Errorf("ErrorCode: %d, session token check fail", 101300018u);
    Expect("ERROR", "ErrorCode: 101300018, session token check fail", __LINE__ - 1);
    log::Errorln("TunnelServer error: ", eof);
    // The ln forms put a space between every pair of arguments, hence the double space after the
    // text's own trailing space.
    Expect("ERROR", "TunnelServer error:  EOF", __LINE__ - 1);
    log::SetLevel(log::Level::kDebug);
    // A default error_code prints as <nil>, just as the empty optional did above.
    log::Debugf("CancelAutoTask err is %v", std::error_code());
    Expect("DEBUG", "CancelAutoTask err is <nil>", __LINE__ - 1);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, result.out);
  EXPECT_NE(result.out, "");
}

TEST(FacadeTest, ConfigureOnlyBeforeTheFirstRecord) {
  const ChildResult result = RunInChild([] {
    ConfigureProcessLogger();
    log::Infof("first");
    // A second Configure after a record has been written must fail; any output here would make out
    // non-empty.
    if (logging::Configure({})) std::printf("configured twice");
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
}

TEST(FacadeDeathTest, FatalfAndPanicfEndTheProcess) {
  // Only the file name and the colon are pinned down in the call site; the trailing $ requires the
  // record to be the last output.
  const std::string site = "[^ ]*facade_test\\.cc:[0-9]+\n$";
  // In each freshly configured child, Fatalf exits with status 1 and Panicf with status 2, after
  // writing a record numbered 1.
  EXPECT_EXIT(
      {
        ConfigureProcessLogger();
        log::Fatalf("read config file fail :%v", std::error_code(ENOENT, std::system_category()));
      },
      ::testing::ExitedWithCode(1),
      "^2024-05-06 10:08:09 1 \\[FATAL\\] read config file fail :No such file or directory " + site);
  EXPECT_EXIT(
      {
        ConfigureProcessLogger();
        log::Panicf("ErrorCode: %d, create node fail", 101300006);
      },
      ::testing::ExitedWithCode(2),
      "^2024-05-06 10:08:09 1 \\[PANIC\\] ErrorCode: 101300006, create node fail " + site);
}

TEST(FacadeTest, LogarithmStaysUsableBesideTheLogger) {
  // An unqualified log with a double argument must still resolve to the math function, despite the
  // log namespace.
  EXPECT_DOUBLE_EQ(log(std::exp(2.0)), 2.0);
  EXPECT_DOUBLE_EQ(std::log(std::exp(3.0)), 3.0);
}

}  // namespace
