#include "process/exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

struct SpeaksWhenDestroyed {
  ~SpeaksWhenDestroyed() { std::fputs(" destructor ran", stderr); }
};

// Buffered output reaches its file, static destructors do not run, and a running thread is no obstacle.
void ExitWhileBusy(int status) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  static SpeaksWhenDestroyed speaker;
  std::jthread busy([](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
  });
  std::printf("pending in the stdout buffer");
  process::Exit(status);
}

TEST(ExitDeathTest, FlushesAndEndsWithTheStatus) {
  EXPECT_EXIT(ExitWhileBusy(process::kFatalStatus), ::testing::ExitedWithCode(1),
              "^pending in the stdout buffer$");
  EXPECT_EXIT(ExitWhileBusy(process::kPanicStatus), ::testing::ExitedWithCode(2),
              "^pending in the stdout buffer$");
}

}  // namespace
