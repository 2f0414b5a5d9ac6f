#pragma once

// The names of the robot's graph that the bridge uses.

namespace ros::arm_names {

// Services and the automatic-task action.
inline constexpr const char* kDoTask = "/do_task";
inline constexpr const char* kEstop = "/robot/estop_service";
inline constexpr const char* kCanfdOpen = "/robot/canfd_open";
inline constexpr const char* kArmSavePose = "/robot/arm_save_pose";
inline constexpr const char* kForceFeedback = "/robot/force_feedback_open_service";
inline constexpr const char* kJogMove = "/robot/jog_move_service";
inline constexpr const char* kJogPositionMove = "/robot/jog_position_move_service";
inline constexpr const char* kArmTask = "/varnelpro_action/arm_task";

// Control topics the bridge publishes.
inline constexpr const char* kMovjCanfd = "/robot/movj_canfd";
inline constexpr const char* kSuctionCup = "/robot/suction_cup_action_topic";
inline constexpr const char* kServoCtrl = "/robot/servo_ctrl_topic";
inline constexpr const char* kServoMotorCtrl = "/robot/servo_motor_ctrl_topic";

// State topics the bridge may subscribe.
inline constexpr const char* kExceptionHandle = "/exception_handle";
inline constexpr const char* kArmStates = "/robot/arm_states";
inline constexpr const char* kArmPositionControl = "/robot/arm_position_control";
inline constexpr const char* kJointStatesControl = "/robot/joint_states_control";
inline constexpr const char* kSixForceControl = "/robot/six_force_control";
inline constexpr const char* kWrench = "/force_sensor/wrench";

}  // namespace ros::arm_names
