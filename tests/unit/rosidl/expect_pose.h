#pragma once

#include <gtest/gtest.h>

#include "geometry_msgs/native/msg/pose.h"

namespace rosidl_expect {

// A pose as its definition's defaults make it: at the origin, with the identity rotation.
inline void ExpectDefaultPose(const geometry_msgs_msg::Pose& pose) {
  EXPECT_EQ(pose.Position.X, 0.0);
  EXPECT_EQ(pose.Position.Y, 0.0);
  EXPECT_EQ(pose.Position.Z, 0.0);
  EXPECT_EQ(pose.Orientation.X, 0.0);
  EXPECT_EQ(pose.Orientation.Y, 0.0);
  EXPECT_EQ(pose.Orientation.Z, 0.0);
  EXPECT_EQ(pose.Orientation.W, 1.0);
}

}  // namespace rosidl_expect
