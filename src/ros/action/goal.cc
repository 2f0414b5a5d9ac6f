/*
 * Creates random goal ids, tests and formats them, and encodes the goal state machine of actions
 * as a pure function. NewGoalID fills the id from getrandom and then stamps the UUID version and
 * variant bits. Transition maps a (state, event) pair to the next state or to none, and IsTerminal
 * picks out the three states that have no way out. The name functions turn states and events into
 * lower-case text for messages.
 */
#include "ros/action/goal.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ros {

core::Result<GoalID> NewGoalID() {
  GoalID id{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps filling from the first unfilled
  // byte. An interrupted call is retried, and any other failure becomes a kInternal error.
  while (filled < id.size()) {
    const ssize_t n = getrandom(id.data() + filled, id.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Error::Status(core::Code::kInternal,
                                 std::string("no random goal id: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  // Keeps the low nibble of byte 6 and sets its high nibble to 4, then keeps the low six bits of
  // byte 8 and sets the top two to 10. For example, 0xf3 becomes 0x43 in byte 6 and 0xb3 in byte
  // 8.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);  // version 4
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

bool IsZeroGoalID(const GoalID& id) {
  return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

std::string GoalIDText(const GoalID& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // A dash goes before bytes 4, 6, 8 and 10, so a 16-byte id prints as 8-4-4-4-12 hex digits, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0f]);
  }
  return out;
}

std::optional<GoalState> Transition(GoalState from, GoalEvent event) {
  switch (from) {
    case GoalState::kAccepted:
      if (event == GoalEvent::kExecute) return GoalState::kExecuting;
      if (event == GoalEvent::kCancelGoal) return GoalState::kCanceling;
      break;
    case GoalState::kExecuting:
      if (event == GoalEvent::kCancelGoal) return GoalState::kCanceling;
      if (event == GoalEvent::kSucceed) return GoalState::kSucceeded;
      if (event == GoalEvent::kAbort) return GoalState::kAborted;
      break;
    case GoalState::kCanceling:
      if (event == GoalEvent::kCanceled) return GoalState::kCanceled;
      if (event == GoalEvent::kSucceed) return GoalState::kSucceeded;
      if (event == GoalEvent::kAbort) return GoalState::kAborted;
      break;
    // kUnknown and the three terminal states land here, so every event from them yields none.
    // Unmatched events in the other states also yield none; for example, kSucceed from kAccepted
    // is refused, because the goal must execute first.
    default:
      break;
  }
  return std::nullopt;
}

bool IsTerminal(GoalState state) {
  return state == GoalState::kSucceeded || state == GoalState::kCanceled || state == GoalState::kAborted;
}

std::string GoalStateName(GoalState state) {
  switch (state) {
    case GoalState::kUnknown:
      return "unknown";
    case GoalState::kAccepted:
      return "accepted";
    case GoalState::kExecuting:
      return "executing";
    case GoalState::kCanceling:
      return "canceling";
    case GoalState::kSucceeded:
      return "succeeded";
    case GoalState::kCanceled:
      return "canceled";
    case GoalState::kAborted:
      return "aborted";
  }
  // Reached only for a value outside the listed enumerators; for example, a GoalState cast from 9
  // gives "9".
  return std::to_string(static_cast<int>(state));
}

std::string_view GoalEventName(GoalEvent event) {
  switch (event) {
    case GoalEvent::kExecute:
      return "execute";
    case GoalEvent::kCancelGoal:
      return "cancel";
    case GoalEvent::kSucceed:
      return "succeed";
    case GoalEvent::kAbort:
      return "abort";
    case GoalEvent::kCanceled:
      return "canceled";
  }
  return "?";
}

}  // namespace ros
