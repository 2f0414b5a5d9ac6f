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
  robot/pose.proto
  robot/task_center.proto
  robot/data_center.proto
  robot/inner_task_center.proto
  robot/lift_system.proto
  robot/map_transmission.proto
  robot/robot_common.proto
  robot/wc_clean_task.proto
  robot/track_teaching.proto
  cloud/action_backend.proto
  cloud/arm_control.proto
  cloud/config_manage.proto
  cloud/coverageplanninng.proto
  cloud/cron_service.proto
  cloud/deploy.proto
  cloud/device_info.proto
  cloud/lift_system_cloud.proto
  cloud/live_control.proto
  cloud/live_manage.proto
  cloud/map_types.proto
  cloud/meta_backend.proto
  cloud/session_types.proto
  cloud/ota_server.proto
  cloud/permission.proto
  cloud/pgm_process.proto
  cloud/version_types.proto
  cloud/task_types.proto
  cloud/trash_types.proto
  cloud/robot_calibration_manage.proto
  cloud/robot_config_manage.proto
  cloud/robot_data_sync.proto
  cloud/robot_ota_server.proto
  cloud/robot_ota.proto
  cloud/robot_ping.proto
  cloud/robot_pty.proto
  cloud/robot_record.proto
  cloud/robot_stream_video.proto
  cloud/robot_trigger.proto
  cloud/robot_tunnel.proto
  cloud/robot_upload_data.proto
  cloud/rosproxy.proto
  cloud/s3_server.proto
  cloud/session_manage.proto
  cloud/varnel-canal.proto
  cloud/task_manage.proto
  grpc/reflection/v1/reflection.proto
  grpctunnel/v1/tunnel.proto
)

# Files whose services this process calls through generated gRPC stubs.
set(ARMCTL_GRPC_FILES
  cloud/session_manage.proto
  grpctunnel/v1/tunnel.proto
)
