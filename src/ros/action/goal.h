#pragma once

// Goal ids and goal states of ROS 2 actions.
//
// A goal id is a UUID chosen by the client. A goal moves through the states of action_msgs'
// GoalStatus (numbers as there):
//
//   accepted ──execute──► executing ──succeed/abort──► succeeded / aborted
//      │                     │
//      └──cancel──► canceling ◄┘──canceled──► canceled     (canceling may still succeed or abort)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/status.h"
#include "rosidl/types.h"

namespace ros {

using types::GoalID;

// A fresh goal id: a random (version 4) UUID from the kernel's random source.
core::Result<GoalID> NewGoalID();
// The all-zero id, which in a cancel request stands for every goal.
bool IsZeroGoalID(const GoalID& id);
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string GoalIDText(const GoalID& id);

enum class GoalState : std::int8_t {
  kUnknown = 0,
  kAccepted = 1,
  kExecuting = 2,
  kCanceling = 3,
  kSucceeded = 4,
  kCanceled = 5,
  kAborted = 6,
};

enum class GoalEvent { kExecute, kCancelGoal, kSucceed, kAbort, kCanceled };

// The state `event` leads to from `from`, or none when the event is not allowed there.
std::optional<GoalState> Transition(GoalState from, GoalEvent event);
bool IsTerminal(GoalState state);
// "accepted", "executing", ...; the number for values outside the enumeration.
std::string GoalStateName(GoalState state);
std::string_view GoalEventName(GoalEvent event);

}  // namespace ros
