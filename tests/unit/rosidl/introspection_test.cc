// The C handles behind the type supports are the introspection tables the DDS layer serialises
// from; every type, service and action must lead to them.

#include "rosidl/introspection.h"

#include <gtest/gtest.h>

#include <string>

#include "all_cases.h"
#include "varnel_protocol/native/msg/trash_info.h"
#include "varnel_protocol/native/srv/jog_move.h"

namespace {

// Copies the table's C string into a std::string so that EXPECT_EQ compares text rather than
// pointers.
std::string NameOf(const rosidl_typesupport_introspection_c__MessageMembers* m) { return m->message_name_; }

TEST(Introspection, EveryMessageHasItsMemberTable) {
  rosidl_samples::RegisterEverything();
  for (const auto& c : rosidl_samples::AllMessageCases()) {
    SCOPED_TRACE(c.name);
    const auto* members = types::MessageMembersOf(*c.ts);
    ASSERT_NE(members, nullptr);
    const std::string name(c.name);
    // The table holds only the bare name: for "varnel_protocol/msg/TrashInfo", rfind('/') + 1
    // points past the last slash and leaves "TrashInfo".
    EXPECT_EQ(NameOf(members), name.substr(name.rfind('/') + 1));
    // The C struct size must be nonzero for every type, fieldless ones included.
    EXPECT_GT(members->size_of_, 0u);
  }
}

TEST(Introspection, TrashInfoMembersInDeclarationOrder) {
  // Reached through the generated singleton directly, so this test does not depend on
  // registration.
  const auto* members = types::MessageMembersOf(varnel_protocol_msg::TrashInfoTypeSupport::Instance());
  ASSERT_NE(members, nullptr);
  EXPECT_STREQ(members->message_namespace_, "varnel_protocol__msg");
  const char* expected[] = {"class_id", "location",  "mainaxis_type", "is_transparent",
                            "map_pose", "grab_pose", "obb_pose",      "obb_size"};
  // Asserting the count first keeps the loop below inside members_.
  ASSERT_EQ(members->member_count_, 8u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_STREQ(members->members_[i].name_, expected[i]);
  // A nested member's table is reached the same way.
  const auto* pose = types::MessageMembersOf(members->members_[4].members_);
  ASSERT_NE(pose, nullptr);
  EXPECT_EQ(NameOf(pose), "Pose");
}

TEST(Introspection, ServicesLeadToTheirRequestAndResponseTables) {
  rosidl_samples::RegisterEverything();
  for (const auto& s : rosidl_samples::AllServiceCases()) {
    SCOPED_TRACE(s.name);
    const auto* members = types::ServiceMembersOf(*s.ts);
    ASSERT_NE(members, nullptr);
    // Pointer equality: the service table must point at the very tables its request and response
    // message types hand out, not at copies.
    EXPECT_EQ(members->request_members_, types::MessageMembersOf(*s.request));
    EXPECT_EQ(members->response_members_, types::MessageMembersOf(*s.response));
  }
  const auto* jog = types::ServiceMembersOf(varnel_protocol_srv::JogMoveTypeSupport::Instance());
  // JogMove's request has six members and its response two.
  EXPECT_EQ(jog->request_members_->member_count_, 6u);
  EXPECT_EQ(jog->response_members_->member_count_, 2u);
}

TEST(Introspection, ActionHandleJoinsItsServicesAndMessages) {
  rosidl_samples::RegisterEverything();
  for (const auto& a : rosidl_samples::AllActionCases()) {
    SCOPED_TRACE(a.name);
    const auto* handle = a.ts->TypeSupport();
    ASSERT_NE(handle, nullptr);
    // Each of the five handles in the action's C handle must be the handle of the matching type
    // support that the action exposes.
    EXPECT_EQ(handle->goal_service_type_support, a.ts->SendGoal().TypeSupport());
    EXPECT_EQ(handle->result_service_type_support, a.ts->GetResult().TypeSupport());
    EXPECT_EQ(handle->cancel_service_type_support, a.ts->CancelGoal().TypeSupport());
    EXPECT_EQ(handle->feedback_message_type_support, a.ts->FeedbackMessage().TypeSupport());
    EXPECT_EQ(handle->status_message_type_support, a.ts->GoalStatusArray().TypeSupport());
  }
}

}  // namespace
