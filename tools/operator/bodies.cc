/*
 * Builds the ReqMassage bodies that operator commands carry; each function returns a new message
 * with only its own part filled.
 */
#include "operator.h"

namespace armop {

arm_control::ReqMassage SwitchTo(arm_control::ControlState state) {
  arm_control::ReqMassage body;
  body.set_control_state(state);
  body.set_switch_state(true);
  return body;
}

arm_control::ReqMassage JointJog(const std::array<std::int32_t, 6>& steps) {
  arm_control::ReqMassage body;
  auto* jog = body.mutable_jog_move();
  jog->set_joint1(steps[0]);
  jog->set_joint2(steps[1]);
  jog->set_joint3(steps[2]);
  jog->set_joint4(steps[3]);
  jog->set_joint5(steps[4]);
  jog->set_joint6(steps[5]);
  // Control type 0 marks a joint jog with six per-joint steps; CartesianJog below uses 1 with x, y
  // and z.
  jog->set_controltype(0);
  return body;
}

arm_control::ReqMassage CartesianJog(std::int32_t x, std::int32_t y, std::int32_t z) {
  arm_control::ReqMassage body;
  auto* jog = body.mutable_jog_move();
  jog->set_x(x);
  jog->set_y(y);
  jog->set_z(z);
  jog->set_controltype(1);
  return body;
}

arm_control::ReqMassage DressChange(arm_control::AutomaticDressChange change) {
  arm_control::ReqMassage body;
  body.set_automatic_dress_change(change);
  return body;
}

arm_control::ReqMassage MasterJoints(const std::vector<double>& positions) {
  arm_control::ReqMassage body;
  // The movj_canfd part is created only by the first position, so an empty vector leaves it unset.
  for (double p : positions) body.mutable_movj_canfd()->add_position(p);
  return body;
}

arm_control::ReqMassage ForceFeedback(bool open) {
  arm_control::ReqMassage body;
  body.set_open_force_feedback(open);
  return body;
}

}  // namespace armop
