/*
 * Builds the message text of TypeError and splits a nanosecond span into the seconds and
 * nanoseconds of a time stamp, clamping seconds that do not fit in int32.
 */
#include "rosidl/types.h"

#include <limits>

namespace types {
namespace {

std::string TypeErrorText(std::string_view got, std::string_view expected) {
  std::string text = "invalid message type: got ";
  text += got;
  text += ", expected ";
  text += expected;
  return text;
}

}  // namespace

TypeError::TypeError(std::string_view got, std::string_view expected)
    : std::logic_error(TypeErrorText(got, expected)), got_(got), expected_(expected) {}

void SplitStamp(std::chrono::nanoseconds stamp, int32_t* sec, uint32_t* nanosec) {
  constexpr int64_t kPerSecond = 1'000'000'000;
  const int64_t count = stamp.count();
  int64_t seconds = count / kPerSecond;
  int64_t rest = count % kPerSecond;
  // C++ division truncates toward zero, so a negative span leaves a negative remainder. Borrowing
  // one second keeps nanosec in [0, 1e9): -1500000000 ns gives -1 and -500000000, which become -2
  // and 500000000.
  if (rest < 0) {
    seconds -= 1;
    rest += kPerSecond;
  }
  if (seconds > std::numeric_limits<int32_t>::max()) {
    *sec = std::numeric_limits<int32_t>::max();
    *nanosec = kPerSecond - 1;
    return;
  }
  if (seconds < std::numeric_limits<int32_t>::min()) {
    *sec = std::numeric_limits<int32_t>::min();
    *nanosec = 0;
    return;
  }
  *sec = static_cast<int32_t>(seconds);
  *nanosec = static_cast<uint32_t>(rest);
}

}  // namespace types
