#pragma once

// The typed service clients through which the server drives the arm: each holds one ROS service
// client of its service type and nothing else.
//
//   auto jog = varnel_protocol_srv::NewJogMoveClient(node, "/robot/jog_move_service");
//   auto reply = (*jog)->Send(ctx, request);          // see typed_service_client.h
//
// The constructors fail with the node's error (an invalid service name, a shut-down context) and
// return no client. The responses are handed back as they came: `success` and `status` 0 mean
// success to the arm, but interpreting them is the caller's job.

#include <memory>
#include <string_view>

#include "armclients/typed_service_client.h"
#include "std_srvs/native/srv/set_bool.h"
#include "varnel_protocol/native/srv/jog_move.h"
#include "varnel_protocol/native/srv/jog_position_move.h"
#include "varnel_protocol/native/srv/task_center_srv.h"

namespace varnel_protocol_srv {

// varnel_protocol/srv/JogMove: joint jog ("/robot/jog_move_service").
class JogMoveClient
    : public armclients::TypedServiceClient<JogMoveTypeSupport, JogMove_Request, JogMove_Response> {
 public:
  using TypedServiceClient::TypedServiceClient;
};

// varnel_protocol/srv/JogPositionMove: Cartesian jog ("/robot/jog_position_move_service").
class JogPositionMoveClient
    : public armclients::TypedServiceClient<JogPositionMoveTypeSupport, JogPositionMove_Request,
                                            JogPositionMove_Response> {
 public:
  using TypedServiceClient::TypedServiceClient;
};

// varnel_protocol/srv/TaskCenterSrv: a command to the robot's task centre ("/do_task").
class TaskCenterSrvClient
    : public armclients::TypedServiceClient<TaskCenterSrvTypeSupport, TaskCenterSrv_Request,
                                            TaskCenterSrv_Response> {
 public:
  using TypedServiceClient::TypedServiceClient;
};

core::Result<std::unique_ptr<JogMoveClient>> NewJogMoveClient(const std::shared_ptr<ros::Node>& node,
                                                              std::string_view service,
                                                              const ros::QoS& qos = ros::QoS::Services());
core::Result<std::unique_ptr<JogPositionMoveClient>> NewJogPositionMoveClient(
    const std::shared_ptr<ros::Node>& node, std::string_view service,
    const ros::QoS& qos = ros::QoS::Services());
core::Result<std::unique_ptr<TaskCenterSrvClient>> NewTaskCenterSrvClient(
    const std::shared_ptr<ros::Node>& node, std::string_view service,
    const ros::QoS& qos = ros::QoS::Services());

}  // namespace varnel_protocol_srv

namespace std_srvs_srv {

// std_srvs/srv/SetBool: the arm's switches (emergency stop, real-time mode, return to the saved
// pose, force feedback).
class SetBoolClient
    : public armclients::TypedServiceClient<SetBoolTypeSupport, SetBool_Request, SetBool_Response> {
 public:
  using TypedServiceClient::TypedServiceClient;
};

core::Result<std::unique_ptr<SetBoolClient>> NewSetBoolClient(const std::shared_ptr<ros::Node>& node,
                                                              std::string_view service,
                                                              const ros::QoS& qos = ros::QoS::Services());

}  // namespace std_srvs_srv
