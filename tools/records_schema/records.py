"""The operations-record schema files: one entry per file, in path order.

Field lines read "<number> <name> <type> [<column tag>]" (see model.parse_fields); own-package types
are written without their package. Message order, field order, enum order and import order are
those of the files as the platform's other programs know them: change nothing here lightly.
"""

from model import (COMMON_IMPORTS, Enum, File, Method, Resource, message, parse_fields, record)

F = parse_fields


def enum(name, *values, start=0):
    """An enumeration whose values are numbered from `start` in order."""
    return Enum(name, [(v, start + i) for i, v in enumerate(values)])


def imports_with(extra_after_uuid=(), extra_last=()):
    """The common imports with further files right after "utils/uuid.proto" and at the end."""
    return COMMON_IMPORTS[:1] + list(extra_after_uuid) + COMMON_IMPORTS[1:] + list(extra_last)


MTM = "manage_task_map"

FILES = [
    File(
        path="cloud/operate_alert.proto", package=MTM, service="OperateAlertServer",
        doc="Alerts raised for devices, and the time of each device's most recent alert.",
        imports=COMMON_IMPORTS,
        enums=[enum("AlertLevel", "UNSPECIFIED", "DEVELOPMENT", "OPERATIONS", "CUSTOMER"),
               enum("ExceptionLevel", "P0", "P1", "P2", "P3")],
        items=[
            record("Alert", """
                1 Id UUID pkgen
                2 AlertTime Timestamp
                3 ErrCode string
                4 OriginalMessage string
                5 AlertMessage string
                6 AlertLevel AlertLevel
                7 DeviceName string
                8 DeviceId UUID
                9 ServiceName string
                10 LogId string
                11 ExceptionLevel ExceptionLevel"""),
            Resource("alert", "Alert", "Alert", by_id=False, filter=F("1 ids UUIDs")),
            record("DeviceAlertTime", """
                1 Id UUID pkgen
                2 LastAlertTime Timestamp
                3 DeviceName string"""),
            Resource("device_alert_time", "DeviceAlertTime", "DeviceAlertTime", by_id=False, filter=F("1 ids UUIDs")),
        ]),
    File(
        path="cloud/operate_arm_control.proto", package=MTM, service="OperateControlTokenServer",
        doc="Control tokens issued for devices.",
        imports=COMMON_IMPORTS,
        items=[
            record("ControlToken", """
                1 id UUID pkgen
                2 device_id UUID
                3 token string
                4 expired_at Timestamp"""),
            Resource("control_token", "ControlToken", "ControlToken", by_id=False, filter=F("""
                1 device_id UUID
                2 expired_at Timestamp
                3 token string""")),
        ]),
    File(
        path="cloud/operate_board_info.proto", package=MTM, service="OperateBoardInfoServer",
        doc="Hardware boards and their association with devices.",
        imports=COMMON_IMPORTS + ["cloud/device_info.proto"],
        items=[
            record("BoardInfo", """
                1 Id UUID pk16
                2 CreatedAt Timestamp
                3 ModifyTime Timestamp
                4 DeletedAt Timestamp
                5 BoardType device_info.HardwareBoardType"""),
            record("DeviceBoardAssociation", """
                1 Id UUID pkgen
                2 CreatedAt Timestamp
                3 DeletedAt Timestamp
                4 DeviceId UUID
                5 BoardId UUID"""),
            Resource("board_info", "BoardInfo", "BoardInfo", by_id=True, filter=F("1 ids UUIDs")),
            Resource("device_board_association", "DeviceBoardAssociation", "DeviceBoardAssociation", by_id=True,
                     filter=F("""
                1 ids UUIDs
                2 deviceId UUID
                3 boardId UUID""")),
        ]),
    File(
        path="cloud/operate_calibration_data.proto", package=MTM, service="OperateCalibrationServer",
        doc="Robot calibration data per board kind, and calibration files.",
        imports=COMMON_IMPORTS,
        enums=[enum("BoardType", "xinhua", "orin")],
        items=[
            record("RobotCalibrationInfo", """
                1 Id UUID pkgen
                2 RobotId UUID
                3 CreatedAt Timestamp
                4 ModifyTime Timestamp
                5 Board BoardType
                6 NextVersion UUID
                7 Files UUIDs blob"""),
            Resource("robot_calibration_info", "RobotCalibrationInfo", "RobotCalibrationInfo", by_id=True,
                     filter=F("""
                1 ids UUIDs
                2 RobotId UUID
                3 NextVersion UUID
                4 Board BoardType""")),
            record("OperateCalibrationFile", """
                1 Id UUID pkgen
                2 FileContent string
                3 Path string"""),
            Resource("calibration_file", "CalibrationFile", "OperateCalibrationFile", by_id=True,
                     filter=F("1 ids UUIDs")),
        ]),
    File(
        path="cloud/operate_compartment.proto", package=MTM, service="OperateCompartmentServer",
        doc="Compartment maps as the map pipeline makes them, and recorded tracks.",
        imports=imports_with(["robot/pose.proto"]),
        enums=[enum("MapPipelineStatus", "MAP_PIPELINE_NOT_START", "MAP_PIPELINE_IN_PROGRESS",
                    "MAP_PIPELINE_EXECUTE_TIMEOUT", "MAP_PIPELINE_EXECUTE_FAILED", "MAP_PIPELINE_WAIT_DATA_UPLOAD",
                    "MAP_PIPELINE_DATA_UPLOAD_TIMEOUT", "MAP_PIPELINE_WAIT_MANUAL_CHECK",
                    "MAP_PIPELINE_MANUAL_CHECK_FAILED", "MAP_PIPELINE_COMPELETE", "MAP_PIPELINE_UPLOAD_FAILED"),
               enum("ToiletStatus", "ALL_OPEN", "HALF_OPEN", "ALL_CLOSE")],
        items=[
            record("CompartmentData", """
                1 Id UUID pkgen
                2 PipelineStatus MapPipelineStatus
                4 MapSourceFileAddr string
                5 MapSourceFileMd5 string
                6 MapCollectionOverTime Timestamp
                7 track_id UUID
                8 SegmentResultAddr string
                9 CreatedAt Timestamp
                10 SoftDelete bool
                11 EnsureDelete bool
                12 CompartmentPkgKey string
                13 CompartmentPkgMd5 string
                14 PipelineStatusUpdateAt Timestamp"""),
            record("TrackData", """
                1 Id UUID pkgen
                2 TrackFileAddr string
                3 TrackFileMd5 string
                4 NextVersion UUID
                5 CreatedAt Timestamp"""),
            Resource("compartment_data", "CompartmentData", "CompartmentData", by_id=True, filter=F("1 ids UUIDs")),
            Resource("track_data", "TrackData", "TrackData", by_id=True, filter=F("""
                1 IsDeleted bool
                2 ids UUIDs""")),
        ]),
    File(
        path="cloud/operate_config_file.proto", package=MTM, service="OperateConfigServer",
        doc="Configuration files, groups of them, and their assignment to robots.",
        imports=COMMON_IMPORTS,
        items=[
            record("OperateConfigFile", """
                1 Id UUID pkgen
                2 FileName string
                3 CreatedAt Timestamp
                4 ModifyTime Timestamp
                5 Description string
                6 FileContent string
                7 Version string
                8 ServiceName string
                9 RealConfigName string
                10 NextVersion UUID
                11 CustomerId UUID"""),
            record("ConfigGroup", """
                1 Id UUID pkgen
                2 GroupName string
                3 CreatedAt Timestamp
                4 ModifyTime Timestamp
                5 CustomerId UUID"""),
            record("GroupConfigRelation", """
                1 config_id UUID index=idx_config_id
                2 group_id UUID index=idx_group_id
                3 DeletedAt Timestamp
                4 Id UUID pkgen"""),
            record("RobotGroupRelation", """
                1 robot_id UUID index=idx_robot_id
                2 group_id UUID index=idx_group_id
                3 DeletedAt Timestamp
                4 Id UUID pkgen"""),
            Resource("operate_config", "Config", "OperateConfigFile", by_id=True, filter=F("""
                1 ids UUIDs
                2 NextVersion UUID
                3 CustomerId UUID
                4 ServiceName string
                5 RealConfigName string
                6 FuzzySearch string""")),
            Resource("config_group", "ConfigGroup", "ConfigGroup", by_id=True, filter=F("""
                1 ids UUIDs
                2 CustomerId UUID
                3 FuzzySearch string""")),
            Resource("group_config_relation", "GroupConfigRelation", "GroupConfigRelation", by_id=True, filter=F("""
                1 ids UUIDs
                2 ConfigId UUID
                3 GroupId UUID""")),
            Resource("robot_group_relation", "RobotGroupRelation", "RobotGroupRelation", by_id=True, filter=F("""
                1 ids UUIDs
                2 RobotId UUID
                3 GroupId UUID""")),
            message("GroupInfo", """
                1 GroupName string
                2 RecordName string
                3 GroupId string"""),
            message("Conflict", """
                1 Group repeated:GroupInfo
                2 RealConfigName string"""),
            message("GetConfigsByRobotIdReq", "1 RobotId UUID"),
            message("GetConfigsByRobotIdResp", """
                1 conflicts repeated:Conflict
                2 configs repeated:OperateConfigFile
                3 groups repeated:BindGroup
                4 configMap map<string,GroupInfo>""",
                    nested=[message("BindGroup", """
                1 GroupName string
                2 GroupId string""")]),
            message("CheckGroupsConflictReq", "1 Groups UUIDs"),
            message("CheckGroupsConflictResp", "1 conflicts repeated:Conflict"),
        ],
        extra_methods=[
            Method("GetConfigsByRobotId", "GetConfigsByRobotIdReq", "GetConfigsByRobotIdResp", "get",
                   "/api/v1/gorm/config/get_configs_by_robot_id"),
            Method("CheckGroupsConflict", "CheckGroupsConflictReq", "CheckGroupsConflictResp", "get",
                   "/api/v1/gorm/config/check_groups_conflict"),
        ]),
    File(
        path="cloud/operate_consumable.proto", package=MTM, service="OperateConsumableServer",
        doc="The consumables catalogue, and the consumables fitted to devices.",
        imports=COMMON_IMPORTS + ["google/protobuf/duration.proto"],
        enums=[enum("ConsumType", "right_side_swp", "left_side_swp", "main_swp", "roll_mop", "dust_bag", "squeegee"),
               enum("DeviceType", "unknown", "evt1", "evt2", "evt3", "dvt1", "dvt2", "dvt3"),
               enum("ConsumableState", "not_installed", "in_use", "depleted", "replaced")],
        items=[
            record("ConsumableType", """
                1 id UUID pkgen
                2 device_type DeviceType
                3 consumable_type ConsumType
                4 life Duration
                5 use_count int32"""),
            record("DeviceConsumable", """
                1 id UUID pkgen
                2 device_id UUID
                3 consumable_type_id UUID
                4 state ConsumableState
                5 last_replace_time Timestamp
                6 last_update_time Timestamp
                7 elapsed_time Duration
                8 elapsed_count int32"""),
            Resource("consumable_type", "ConsumableType", "ConsumableType", by_id=True, filter=F("""
                1 device_type DeviceType
                2 consumable_type ConsumType""")),
            Resource("device_consumable", "DeviceConsumable", "DeviceConsumable", by_id=True, filter=F("""
                1 device_id UUID
                2 consumable_type_id UUID
                3 state ConsumableState""")),
        ]),
    File(
        path="cloud/operate_daily_report.proto", package=MTM, service="OperateDailyReportServer",
        doc="Daily cleaning summaries per customer, and each robot's share of them.",
        imports=["utils/uuid.proto", "options/gorm.proto", "atlas/query/v1/collection_operators.proto",
                 "google/api/annotations.proto", "google/protobuf/timestamp.proto",
                 "google/protobuf/field_mask.proto", "google/protobuf/empty.proto"],
        items=[
            message("SubTaskMap", """
                1 zone_id UUID
                2 sub_task_report_id UUID
                3 zone_name string"""),
            message("SubTaskMaps", "1 sub_task_map repeated:SubTaskMap"),
            record("DailyReport", """
                1 id UUID pkgen
                2 customer_id UUID
                3 start_time Timestamp
                4 finish_time Timestamp
                5 sub_task_maps SubTaskMaps blob
                6 clean_area float
                7 clean_duration int64
                8 clean_times int64"""),
            Resource("daily_report", "DailyReport", "DailyReport", by_id=True, filter=F("""
                1 customer_id UUID
                2 start_time Timestamp
                3 finish_time Timestamp""")),
            record("RobotDailyReport", """
                1 id UUID pkgen
                2 robot_id UUID
                3 daily_report_id UUID
                4 water_cost int64
                5 power_cost int64
                6 supply_duration int64
                7 self_clean_duration int64
                8 robot_name string"""),
            Resource("robot_daily_report", "RobotDailyReport", "RobotDailyReport", by_id=True, filter=F("""
                1 robot_id UUID
                2 daily_report_id UUID""")),
        ]),
    File(
        path="cloud/operate_edit_layout.proto", package=MTM, service="OperateEditLayoutServer",
        doc="Edits laid over a map: areas, docking places, corridors and virtual walls.",
        imports=imports_with(["robot/pose.proto"]),
        enums=[enum("EditLayoutType", "erase", "forbidden", "uncleanable", "temporaryDocking", "liftDocking",
                    "narrowCorridor", "liftArea"),
               enum("EditLayoutDescType", "circle", "block", "virtualWall"),
               enum("EditLayoutRelationType", "EditLayoutRelationTypeNone", "EditLayoutRelationTypeIotConf")],
        items=[
            record("EditLayouts", """
                1 id UUID pkgen
                2 order int32
                3 type EditLayoutType
                4 desc_type EditLayoutDescType
                5 start_point pose.Pose tinyblob
                6 end_point pose.Pose tinyblob
                7 rectangle pose.Poses blob
                8 radius float
                9 points pose.Poses blob
                10 CreatedAt Timestamp
                11 DeletedAt Timestamp
                12 name string
                13 relation_id UUID
                14 relation_type EditLayoutRelationType"""),
            Resource("edit_layout", "EditLayout", "EditLayouts", by_id=False, filter=F("1 ids UUIDs")),
        ]),
    File(
        path="cloud/operate_iot_device.proto", package=MTM, service="OperateIotDeviceServer",
        doc="Building devices the robots work with: lifts, base stations, access devices.",
        imports=COMMON_IMPORTS,
        enums=[enum("IotDeviceType", "IotDeviceType_UNKNOWN", "IotDeviceTypeLift", "IotDeviceTypeBs",
                    "IotDeviceTypeAccess")],
        items=[
            record("IotDevice", """
                1 id UUID pkgen
                2 vendor_conf bytes
                3 type IotDeviceType
                4 NextVersion UUID
                5 CustomerId UUID
                6 CreatedAt Timestamp
                7 iot_vendor_id UUID
                8 device_conf bytes
                9 name string"""),
            Resource("iot_device", "IotDevice", "IotDevice", by_id=False, filter=F("""
                1 NextVersion UUID
                2 CustomerId UUID
                3 ids UUIDs
                4 type IotDeviceType""")),
        ]),
    File(
        path="cloud/operate_iot_vendor.proto", package=MTM, service="OperateIotVendorServer",
        doc="Vendors of building devices.",
        imports=COMMON_IMPORTS + ["cloud/operate_iot_device.proto"],
        items=[
            record("IotVendor", """
                1 id UUID pkgen
                2 name string
                3 vendor_conf string text
                4 created_at Timestamp
                5 type IotDeviceType"""),
            Resource("iot_vendor", "IotVendor", "IotVendor", by_id=False, filter=F("""
                1 ids UUIDs
                3 type IotDeviceType""")),
        ]),
    File(
        path="cloud/operate_live_token.proto", package=MTM, service="OperateLiveTokenServer",
        doc="Live-stream tokens of devices.",
        imports=COMMON_IMPORTS,
        enums=[enum("LiveTokenStatus", "LiveTokenStatusCanUse", "LiveTokenStatusPlaying", "LiveTokenStatusFail")],
        items=[
            record("LiveToken", """
                1 id UUID pkgen
                2 device_id UUID
                3 rtmp_key string
                4 web_key string
                5 expired_at Timestamp
                6 status LiveTokenStatus
                7 fail_reason string
                8 last_check Timestamp"""),
            Resource("live_token", "LiveToken", "LiveToken", by_id=False, filter=F("""
                1 ids UUIDs
                2 available bool
                3 device_id UUID""")),
        ]),
    File(
        path="cloud/operate_map.proto", package=MTM, service="OperateMapServer",
        doc="Maps kept for customers, and their links to zones.",
        imports=COMMON_IMPORTS,
        items=[
            record("MapData", """
                1 Id UUID pkgen
                2 Name string
                3 CreatedAt Timestamp
                4 NextVersion UUID
                5 CustomerId UUID"""),
            record("MapZoneRelation", """
                1 map_id UUID index=idx_map_id
                2 zone_id UUID index=idx_zone_id
                3 DeletedAt Timestamp
                4 Id UUID pkgen"""),
            Resource("map", "Map", "MapData", by_id=True, filter=F("""
                1 NextVersion UUID
                2 CustomerId UUID""")),
            Resource("map_zone_relation", "MapZoneRelation", "MapZoneRelation", by_id=True, filter=F("""
                1 ZoneId UUID
                2 MapId UUID
                3 IsDeleted bool""")),
        ]),
    File(
        path="cloud/operate_poi.proto", package=MTM, service="OperatePoiServer",
        doc="Points of interest on a map.",
        imports=imports_with(["robot/pose.proto"], ["cloud/map_types.proto"]),
        enums=[enum("PoiType", "bs", "liftInfo", "guard", "temporaryDockingPoint", "liftDockingPoint", "observation",
                    "waiting", "cleanStart"),
               enum("PoiDescType", "central", "virtual_wall")],
        items=[
            record("PointOfInterest", """
                1 id UUID pkgen
                2 type PoiType
                3 name string
                4 start_point pose.Pose tinyblob
                5 end_point pose.Pose tinyblob
                6 rectangle pose.Poses blob
                7 created_at Timestamp
                8 deleted_at Timestamp
                9 desc_type PoiDescType
                10 bs_id string
                11 lift_id string
                12 wait_lift_point robot_api_server.LiftPoint blob
                13 take_lift_point robot_api_server.LiftPoint blob
                14 relation_id UUID"""),
            Resource("poi", "Poi", "PointOfInterest", by_id=False, filter=F("1 ids UUIDs")),
        ]),
    File(
        path="cloud/operate_robot_location.proto", package=MTM, service="OperateRobotLocationServer",
        doc="Where a robot stands and what it is doing there.",
        imports=imports_with(["robot/pose.proto", "cloud/map_types.proto"]),
        items=[
            record("RobotLocation", """
                1 id UUID pkgen
                2 Position pose.Pose tinyblob
                3 Dir robot_api_server.PoseVector tinyblob
                4 CurZone UUID
                5 CreatedAt Timestamp
                6 UpdatedAt Timestamp
                7 CurTask UUID
                8 CurSubTask UUID
                9 TaskProgress float
                10 LocationScore float"""),
            Resource("robot_location", "RobotLocation", "RobotLocation", by_id=True, filter=F("1 robot_ids UUIDs")),
        ]),
    File(
        path="cloud/operate_seg.proto", package=MTM, service="OperateSegServer",
        doc="Segments of washroom maps, and their links to points of interest.",
        imports=imports_with(["robot/pose.proto", "robot/task_center.proto"]),
        enums=[enum("SegType", "unknow", "closestool_compartment", "urinal", "public_zone")],
        items=[
            record("Seg", """
                1 Id UUID pkgen
                2 Rectangle pose.Poses blob
                3 Name string
                4 DisinfectantMgL int32
                5 HAICLevel task_center.HAICLevelType
                6 CreatedAt Timestamp
                7 DeletedAt Timestamp
                8 SegType SegType
                9 CompartmentMapId UUID"""),
            Resource("seg", "Seg", "Seg", by_id=False, filter=F("1 ids UUIDs")),
            record("SegPoiRelation", """
                1 SegId UUID index=idx_task_id
                2 PoiId UUID index=idx_sub_task_id
                3 DeletedAt Timestamp
                4 Id UUID pkgen"""),
            Resource("seg_poi", "SegPoiRelation", "SegPoiRelation", by_id=False, filter=F("""
                1 SegId UUID
                2 PoiId UUID
                3 IsDeleted bool""")),
        ]),
    File(
        path="cloud/operate_session.proto", package=MTM, service="OperateSessionInfoServer",
        doc="Remote sessions between clients and robots.",
        imports=COMMON_IMPORTS + ["cloud/session_types.proto"],
        items=[
            record("SessionInfo", """
                1 Id UUID pk16
                2 CreatedAt Timestamp
                3 CloseAt Timestamp
                4 ClientId string
                5 serverId UUID
                6 SessionType session_manage.SessionType
                7 Token UUID
                8 ActiveUserId string
                9 CloseUserId string
                10 SessionState session_manage.SessionState"""),
            Resource("session_info", "SessionInfo", "SessionInfo", by_id=True, filter=F("1 ids UUIDs")),
        ]),
    File(
        path="cloud/operate_sub_task.proto", package=MTM, service="OperateSubTaskServer",
        doc="Sub-tasks: the steps of a cleaning task.",
        imports=imports_with(["robot/task_center.proto"], ["robot/wc_clean_task.proto"]),
        items=[
            record("SubTask", """
                1 Id UUID pkgen
                2 Type task_center.SubTaskDescType
                3 Desc string
                4 ZoneID UUID
                5 CreatedAt Timestamp
                6 NextVersion UUID
                7 SegID UUID
                8 SegSetId UUID
                9 WcCleanSubTaskType wc_clean_task.WcCleanSubTaskType
                10 stay_seconds int32
                11 CompartmentId UUID
                12 work_list repeated:wc_clean_task.CompartmentWorkType
                13 toilet_work_list ToiletWorkList blob"""),
            message("ToiletWorkList", "1 work_list repeated:wc_clean_task.CompartmentWorkType"),
            Resource("sub_task", "SubTask", "SubTask", by_id=True, filter=F("""
                1 ids UUIDs
                2 type task_center.SubTaskDescType
                3 ZoneID UUID
                4 NextVersion UUID""")),
        ]),
    File(
        path="cloud/operate_task.proto", package=MTM, service="OperateTaskServer",
        doc="Cleaning tasks, and their links to sub-tasks.",
        imports=COMMON_IMPORTS + ["robot/wc_clean_task.proto", "robot/pose.proto"],
        enums=[Enum("TaskType", [("TaskTypeOnce", 0), ("CronTaskTypeOnce", 1), ("CronTaskTypeCycle", 2),
                                 ("CronTaskTypePatrolCleaning", 3), ("BsTaskTypeSupply", 101),
                                 ("BsTaskTypeSelfClean", 102), ("TaskTypeCruise", 201)])],
        enums_after_messages=True,
        items=[
            record("Task", """
                1 Id UUID pkgen
                2 Name string
                3 Type TaskType
                4 MapId UUID
                5 CreatedAt Timestamp
                6 NextVersion UUID
                7 CustomerId UUID
                8 WcCleanTaskType wc_clean_task.WcCleanTaskType
                9 ObservationPoint pose.Pose tinyblob"""),
            record("SubTaskRelation", """
                1 task_id UUID index=idx_task_id
                2 sub_task_id UUID index=idx_sub_task_id
                3 order int32
                4 DeletedAt Timestamp
                5 Id UUID pkgen"""),
            Resource("task", "Task", "Task", by_id=True, filter=F("""
                1 NextVersion UUID
                2 CustomerId UUID""")),
            Resource("sub_task_relation", "SubTaskRelation", "SubTaskRelation", by_id=True, filter=F("""
                1 sub_task_id UUID
                2 task_id UUID
                3 IsDeleted bool""")),
        ]),
    File(
        path="cloud/operate_task_report.proto", package=MTM, service="OperateTaskReportServer",
        doc="Reports of task runs, of their sub-tasks, and the traces of the sub-tasks.",
        imports=COMMON_IMPORTS + ["robot/pose.proto", "robot/task_center.proto", "cloud/operate_task.proto",
                                  "google/protobuf/duration.proto"],
        enums=[enum("TaskReportStatus", *["TaskReportStatus" + s for s in
                                          ("Wait", "Working", "Pause", "Done", "Cancel", "Fail", "Unknown")]),
               enum("SubTaskReportStatus", *["SubTaskReportStatus" + s for s in
                                             ("Wait", "Working", "Pause", "Done", "Cancel", "Fail", "Unknown")])],
        enums_after_messages=True,
        items=[
            record("TaskReport", """
                1 id UUID pkgen
                2 created_at Timestamp
                3 deleted_at Timestamp
                4 customer_id UUID
                5 task_schedule_id UUID
                6 start_time Timestamp
                7 finish_time Timestamp
                8 status TaskReportStatus
                9 type TaskType
                10 fail_message string
                11 device_id UUID
                12 execution_time Duration"""),
            Resource("task_report", "TaskReport", "TaskReport", by_id=True, filter=F("""
                1 customer_id UUID
                2 task_schedule_id UUID
                3 start_time Timestamp
                4 finish_time Timestamp
                5 device_id UUID
                6 device_ids UUIDs""")),
            record("SubTaskReport", """
                1 id UUID pkgen
                2 created_at Timestamp
                3 deleted_at Timestamp
                4 task_report_id UUID
                5 sub_task_id UUID
                6 start_time Timestamp
                7 finish_time Timestamp
                8 status TaskReportStatus
                9 Type task_center.SubTaskDescType
                10 Desc string
                11 clean_area float
                12 fail_message string
                13 water_cost int64
                14 power_cost int64
                15 execution_time Duration
                16 cover_points pose.Poses blob"""),
            Resource("sub_task_report", "SubTaskReport", "SubTaskReport", by_id=True, filter=F("""
                1 task_report_id UUID
                2 sub_task_id UUID""")),
            record("SubTaskTrace", """
                1 id int64 pkauto
                2 sub_task_report_id UUID
                3 timestamp Timestamp
                4 pose pose.Pose tinyblob"""),
            # Traces are numbered by the table and never changed.
            Resource("sub_task_trace", "SubTaskTrace", "SubTaskTrace", by_id=True, update=False, id_type="int64",
                     filter=F("""
                1 sub_task_report_id UUID
                2 timestamp Timestamp""")),
        ]),
    File(
        path="cloud/operate_task_schedule.proto", package=MTM, service="OperateTaskScheduleServer",
        doc="When and how tasks run on robots.",
        imports=COMMON_IMPORTS + ["google/protobuf/duration.proto"],
        enums=[enum("ScheduleType", "ScheduleTypeImmediate", "ScheduleTypeNormal"),
               enum("ScheduleRunType", "ScheduleRunTypeNone", "ScheduleRunTypeOnce", "ScheduleRunTypeCycle")],
        enums_after_messages=True,
        items=[
            record("TaskSchedule", """
                1 Id UUID pkgen
                2 TaskId UUID
                3 RobotId UUID
                4 Name string
                5 CronTime int64
                6 CronInterval int64
                7 ScheduleType ScheduleType
                8 CreatedAt Timestamp
                9 NextVersion UUID
                10 IsDisabled int32
                11 CustomerId UUID
                12 RunDura Duration
                13 RunType ScheduleRunType
                14 CycleTimes int64"""),
            Resource("task_schedule", "TaskSchedule", "TaskSchedule", by_id=True, filter=F("""
                1 TaskId UUID
                2 RobotId UUID
                3 NextVersion UUID
                4 CustomerId UUID
                5 ScheduleType ScheduleType""")),
        ]),
    File(
        path="cloud/operate_updown_sync_task.proto", package="updown_trans_task", service="UpDownSyncTaskServer",
        doc="Uploads and downloads of map data for robots.",
        imports=COMMON_IMPORTS + ["robot/map_transmission.proto"],
        enums=[enum("SyncType", "SYNC_UPLOAD", "SYNC_DOWNLOAD"),
               enum("SyncStatus", "NOT_START", "IN_PROGRESS", "FAILED", "SUCCESS"),
               enum("ListUpDownSyncTaskCondition", "LIST_UP_DOWN_SYNC_BY_IDS", "LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS",
                    "LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID", "LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID")],
        enums_after_messages=True,
        items=[
            record("UpDownSyncTaskInfo", """
                1 Id UUID pkgen
                2 sync_type SyncType
                3 sync_status SyncStatus
                4 error_msg string
                5 robot_id string
                6 resource_id UUID
                7 trans_type map_transmission.TransType
                8 update_at Timestamp
                9 related_chassis_map_id UUID
                10 related_controller_id UUID"""),
            Resource("updown_sync_task", "UpDownSyncTask", "UpDownSyncTaskInfo", by_id=True, filter=F("""
                1 condition ListUpDownSyncTaskCondition
                2 ids UUIDs
                3 resource_ids UUIDs
                4 related_chassis_map_id UUID
                5 related_controller_id UUID""")),
        ]),
    File(
        path="cloud/operate_water_data.proto", package=MTM, service="DirtyDetectDataServer",
        doc="Dirt-detection samples kept in an object store.",
        imports=COMMON_IMPORTS,
        enums=[enum("DataType", "clean", "dirty", "internvl", "stubborn", "clean_clean", "clean_dirty",
                    "clean_stubborn", "dirty_dirty", "dirty_clean", "dirty_stubborn", "stubborn_stubborn",
                    "stubborn_clean", "stubborn_dirty")],
        items=[
            record("DirtyDetectData", """
                1 Id UUID pkgen
                2 CreatedAt Timestamp
                3 Type DataType
                4 S3Key string
                5 S3Bucket string
                6 TaskId UUID
                7 RobotId UUID
                8 RobotName string
                9 ContentLength int64"""),
            Resource("dirty_detect_data", "DirtyDetectData", "DirtyDetectData", by_id=True, filter=F("""
                1 ids UUIDs
                2 TaskId UUIDs
                3 Type repeated:DataType
                4 RobotId UUID
                5 start_time Timestamp
                6 finish_time Timestamp""")),
        ]),
    File(
        path="cloud/operate_work_order.proto", package=MTM, service="OperateWorkOrderServer",
        doc="Work orders: repair, technical-service and suggestion tickets.",
        imports=COMMON_IMPORTS,
        enums=[enum("WorkOrderType", "WorkOrderTypeUnknown", "WorkOrderTypeRepair", "WorkOrderTypeTechService",
                    "WorkOrderTypeSuggestion"),
               enum("WorkOrderStatus", "WorkOrderStatusWait", "WorkOrderStatusProcessing", "WorkOrderStatusDone")],
        items=[
            record("WorkOrder", """
                1 Id UUID pkgen
                2 Type WorkOrderType
                3 Desc string
                4 Creater UUID
                5 CreatedAt Timestamp
                6 DeviceId UUID
                7 CustomerId UUID
                8 Status WorkOrderStatus
                9 UpdatedAt Timestamp
                10 Phone string
                11 Materials UUIDs blob
                12 name string
                13 Principal string"""),
            Resource("work_order", "WorkOrder", "WorkOrder", by_id=True, filter=F("""
                1 ids UUIDs
                2 DeviceId UUID
                3 CustomerId UUID""")),
        ]),
    File(
        path="cloud/operate_zone.proto", package=MTM, service="OperateZoneServer",
        doc="Zones: their map files and parameters, their working content, checks of their files on source "
            "devices, and compartment-data controllers.",
        imports=COMMON_IMPORTS,
        items=[
            record("ZoneInfo", """
                1 Id UUID pk
                2 Name string
                3 Building string
                4 OriginalAddr string
                5 PBStreamAddr string
                6 InuseAddr string
                7 Thumbnail string
                8 ImportPkg string
                9 Resolution float
                10 Origin string
                11 OccupiedThresh float
                12 FreeThresh float
                13 Rotation float
                14 Floor string
                15 CreatedAt Timestamp
                16 CustomerId UUID
                17 DeletedAt Timestamp
                18 MapYamlAddr string
                19 PcdFileAddr string"""),
            message("SegSet", """
                1 Id UUID
                2 SegIds UUIDs
                3 Name string"""),
            message("SegSets", "1 SegSets repeated:SegSet"),
            record("ZoneData", """
                1 Id UUID pkgen
                2 PoiIds UUIDs blob
                3 SegIds UUIDs blob
                4 EditLayoutIds UUIDs blob
                5 CreatedAt Timestamp
                6 NextVersion UUID
                7 ZoneNativeId UUID
                8 CustomerId UUID
                9 SegSets SegSets blob
                10 CompartmentMapIds UUIDs blob
                11 CompartmentControllerId UUID"""),
            record("CompartmentDataController", """
                1 Id UUID pkgen
                2 CompartmentMapIds UUIDs blob"""),
            Resource("zone_info", "ZoneInfo", "ZoneInfo", by_id=True, filter=F("""
                1 IsDeleted bool
                2 ids UUIDs""")),
            Resource("zone_data", "ZoneData", "ZoneData", by_id=True, filter=F("""
                1 NextVersion UUID
                2 CustomerId UUID
                3 ids UUIDs
                4 ZoneNativeId UUID""")),
            record("ZoneVerification", """
                1 Id UUID pk
                2 source_hostname string
                3 source_device_id UUID
                4 source_zone_file_path string
                5 map_pbstream_md5 string
                6 usemap_pgm_md5 string
                7 zone_data_id UUID
                8 pcd_file_md5 string"""),
            Resource("zone_verification", "ZoneVerification", "ZoneVerification", by_id=True, filter=F("""
                1 zone_data_id UUID
                2 source_device_id UUID
                3 source_hostname string""")),
            Resource("compartment_data_controller", "CompartmentDataController", "CompartmentDataController",
                     by_id=True, list=False),
        ]),
]
