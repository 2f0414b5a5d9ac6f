/*
 * Checks SharedState's starting content and that Snapshot hands out an independent copy. It also
 * checks the server-state setter and both readers.
 */
#include <gtest/gtest.h>

#include "armstate/shared_state.h"

namespace {

TEST(SharedState, InitialContent) {
  armstate::SharedState state;
  const auto d = state.Snapshot();
  EXPECT_TRUE(d.has_force_control());
  EXPECT_TRUE(d.has_slave_arm_state());
  EXPECT_TRUE(d.has_abnormal_message());
  EXPECT_TRUE(d.has_joint_state());
  EXPECT_TRUE(d.position_control().pose().has_position());
  EXPECT_TRUE(d.position_control().pose().has_orientation());
  EXPECT_FALSE(d.has_wrench());
  EXPECT_EQ(d.server_state(), arm_control::unknow_control_state);
  EXPECT_EQ(d.task_state(), arm_control::unknow_task_state);
  // Pinning the whole text form makes any added, removed or pre-filled default sub-message fail
  // this test.
  EXPECT_EQ(d.ShortDebugString(),
            "joint_state { } position_control { pose { Position { } Orientation { } } } force_control { } "
            "abnormal_message { } slave_arm_state { }");
}

TEST(SharedState, SnapshotIsACopy) {
  armstate::SharedState state;
  arm_control::AbnormalMessage kicked;
  kicked.set_error_code("101300033");
  kicked.set_error_massage("Session kicked out");
  state.SetAbnormal(kicked);
  auto copy = state.Snapshot();
  // The abnormal message is cleared after the copy was taken. The copy keeping its text shows
  // Snapshot did not share storage with the state.
  state.Update([](arm_control::StateData& d) { d.mutable_abnormal_message()->Clear(); });
  EXPECT_EQ(copy.abnormal_message().error_massage(), "Session kicked out");
  EXPECT_EQ(state.Snapshot().abnormal_message().error_code(), "");
  state.SetServerState(arm_control::tele_idle);
  EXPECT_EQ(state.ServerState(), arm_control::tele_idle);
  EXPECT_EQ(state.Read([](const arm_control::StateData& d) { return d.server_state(); }), arm_control::tele_idle);
}

}  // namespace
