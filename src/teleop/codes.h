/*
 * Numeric codes that lead the teleoperation's "ErrorCode: %d" log records, one per kind of
 * failure.
 */
#pragma once

namespace teleop {

// Error codes written into "ErrorCode: %d, ..." records.
inline constexpr int kErrDelayTooLarge = 101300015;
// Logged by the watchdog when acknowledgements stop arriving.
inline constexpr int kErrNoHeartResult = 101300017;
inline constexpr int kErrTokenCheck = 101300018;
inline constexpr int kErrTaskCenter = 101300019;
inline constexpr int kErrSwitchModel = 101300020;
inline constexpr int kErrPublish = 101300022;
inline constexpr int kErrCancelAction = 101300023;
inline constexpr int kErrSessionHeartbeat = 101300027;

}  // namespace teleop
