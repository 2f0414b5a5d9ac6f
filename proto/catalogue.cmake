# The schema catalogue, in registration order: every file stands after every
# file it imports. Groups: the googleapis protos the schemas import, the shared
# utils files, the robot package, the option schemas and the collection-operator
# toolkit that the cloud package's record files import, the cloud package, the
# resource and error-detail schemas, the reverse tunnel protocol.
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
  protoc-gen-openapiv2/options/annotations.proto
  options/gorm.proto
  query/collection_operators.proto
  cloud/arm_control.proto
  cloud/operate_alert.proto
  cloud/operate_arm_control.proto
  cloud/operate_calibration_data.proto
  cloud/operate_compartment.proto
  cloud/operate_config_file.proto
  cloud/operate_consumable.proto
  cloud/operate_daily_report.proto
  cloud/operate_edit_layout.proto
  cloud/operate_iot_device.proto
  cloud/operate_iot_vendor.proto
  cloud/operate_live_token.proto
  cloud/operate_map.proto
  cloud/operate_seg.proto
  cloud/session_types.proto
  cloud/operate_session.proto
  cloud/operate_sub_task.proto
  cloud/operate_task.proto
  cloud/operate_task_report.proto
  cloud/operate_task_schedule.proto
  cloud/operate_updown_sync_task.proto
  cloud/operate_water_data.proto
  cloud/operate_work_order.proto
  cloud/operate_zone.proto
  cloud/robot_stream_video.proto
  cloud/session_manage.proto
  resource.proto
  rpc/errdetails/error_details.proto
  rpc/errfields/error_fields.proto
  grpc/reflection/v1/reflection.proto
  grpctunnel/v1/tunnel.proto
)

# Files whose services this process calls through generated gRPC stubs.
set(ARMCTL_GRPC_FILES
  cloud/session_manage.proto
  grpctunnel/v1/tunnel.proto
)
