// The operator's texts go into transcripts and test logs: a session token must never show in them.
#include <gtest/gtest.h>

#include <string>

#include "cloud/session_manage.pb.h"
#include "operator.h"

namespace {

// Readable bytes, so the rendered text can be searched for them; any hit means a token leaked.
constexpr char kSecret[] = "SECRETTOKENBYTES";

utils::UUID Secret() {
  utils::UUID id;
  id.set_uuid(kSecret);
  return id;
}

// The token sits at three depths: inside a nested header, at the top level of a session request,
// and as a present but empty submessage. Each rendering must lack the secret and any newline, yet
// keep the ordinary fields, so the test also catches a redaction that drops the whole message.
TEST(Redacted, HidesEveryTokenAndKeepsTheRest) {
  arm_control::ArmTele command;
  command.mutable_req_header()->set_count(7);
  *command.mutable_req_header()->mutable_token() = Secret();
  command.set_control_type(arm_control::jog_move);
  *command.mutable_req_massage() = armop::JointJog({5, 0, -3, 0, 0, 0});

  session_manage::StartArmControlSessionWithTokenReq start;
  start.mutable_sessionid()->set_uuid("visible-id");
  *start.mutable_token() = Secret();

  arm_control::ArmTele empty_token;  // present but empty: still shown as redacted, not as ""
  // Calling the mutable accessor alone marks the token present; none of its fields is set.
  empty_token.mutable_req_header()->mutable_token();

  struct Case {
    const google::protobuf::Message* message;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {&command, {"count: 7", "control_type: jog_move", "joint1: 5", "joint3: -3", "token: <redacted>"}},
      {&start, {"visible-id", "token: <redacted>"}},
      {&empty_token, {"token: <redacted>"}},
  };
  for (const Case& c : cases) {
    const std::string text = armop::Redacted(*c.message);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (const std::string& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  // The message itself is left as it was.
  EXPECT_EQ(command.req_header().token().uuid(), kSecret);
}

// Fields come in a fixed order: state by enum name, model, lock, joints at two decimals, then the
// abnormal code with its text in quotes. An unset lock still prints as false.
TEST(PushSummary, ShowsStateModelJointsAndAnAbnormalCondition) {
  arm_control::ArmTele push;
  auto* state = push.mutable_req_massage()->mutable_state_data();
  state->set_server_state(arm_control::manual_control);
  state->mutable_slave_arm_state()->set_model(1);
  state->mutable_joint_state()->add_position(0.1);
  state->mutable_joint_state()->add_position(-2);
  state->mutable_abnormal_message()->set_error_code("101300033");
  state->mutable_abnormal_message()->set_error_massage("Session kicked out");
  EXPECT_EQ(armop::PushSummary(push),
            "state=manual_control model=1 lock=false joints=[0.10 -2.00] abnormal=101300033 \"Session kicked out\"");
  // 42 is cast in as a state the enum does not name, so the summary falls back to the number.
  state->set_server_state(static_cast<arm_control::ControlState>(42));
  EXPECT_EQ(armop::PushSummary(push).substr(0, 9), "state=42 ");
}

}  // namespace
