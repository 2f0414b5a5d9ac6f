# The schema catalogue, in registration order: every file stands after every
# file it imports. Groups: the googleapis protos the schemas import, the shared
# utils files, the robot package, the cloud package, the reverse tunnel protocol.
set(ARMCTL_GOOGLEAPIS_FILES
  google/api/http.proto
  google/api/annotations.proto
  google/rpc/code.proto
  google/rpc/status.proto
)

set(ARMCTL_SCHEMA_FILES
  utils/address.proto
  utils/service_version.proto
  utils/uuid.proto
  robot/base_station_common.proto
  robot/base_station_cloud.proto
  robot/pose.proto
  robot/task_center.proto
  robot/base_station_manager.proto
  robot/base_station_mqtt.proto
  robot/bottom_interact_center.proto
  robot/cleaning_component.proto
  robot/data_center.proto
  robot/embedded_ota.proto
  robot/execute_engine.proto
  robot/hardware_information.proto
  robot/inner_task_center.proto
  robot/lift_system.proto
  robot/map_transmission.proto
  robot/monitor.proto
  robot/sensor_data.proto
  robot/motor_data.proto
  robot/robot.proto
  robot/robot_common.proto
  robot/temporary_docking_point.proto
  robot/wc_clean_task.proto
  robot/track_teaching.proto
  cloud/arm_control.proto
  cloud/session_types.proto
  cloud/robot_stream_video.proto
  cloud/session_manage.proto
  grpc/reflection/v1/reflection.proto
  grpctunnel/v1/tunnel.proto
)

# Files whose services this process calls through generated gRPC stubs.
set(ARMCTL_GRPC_FILES
  cloud/session_manage.proto
  grpctunnel/v1/tunnel.proto
)
