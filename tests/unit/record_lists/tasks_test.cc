// The list builders of tasks, sub-tasks, schedules, map transfers, task reports and daily reports.
// Identifiers are short here: the builders take a UUID's bytes whatever their number.
#include <gtest/gtest.h>

#include "builder_cases.h"
#include "cloud/operate_daily_report.pb.h"
#include "cloud/operate_sub_task.pb.h"
#include "cloud/operate_task.pb.h"
#include "cloud/operate_task_report.pb.h"
#include "cloud/operate_task_schedule.pb.h"
#include "cloud/operate_updown_sync_task.pb.h"
#include "records/lists/daily_report.h"
#include "records/lists/sub_task.h"
#include "records/lists/task.h"
#include "records/lists/task_report.h"
#include "records/lists/task_schedule.h"
#include "records/lists/updown_sync_task.h"

namespace record_lists_test {
namespace {

using namespace manage_task_map;  // NOLINT: the builders and requests of the record files
using records::Bytes;
using records::DateTime;
using records::Null;

// Customer comes before next version regardless of request order. An identifier present without
// bytes still writes 0x00.
TEST(TaskListTest, TaskPutsCustomerBeforeNextVersion) {
  const std::vector<BuilderCase> cases_task = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"both ids", R"(filter { NextVersion { uuid: "\x9e" } CustomerId { uuid: "\xc1" } })",
       "customer_id = 0xC1 AND next_version = 0x9E"},
      {"an id without bytes", "filter { NextVersion {} }", "next_version = 0x00"},
  };
  CheckBuilder<ListTaskReq>(BeforeListTask, cases_task);
}

// Task id comes before sub-task id, then the deletion condition. IsDeleted true negates the
// live-row test, and an empty filter selects live rows.
TEST(TaskListTest, SubTaskRelationPutsTaskBeforeSubTaskThenDeletion) {
  const std::vector<BuilderCase> cases_sub_task_relation = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", "deleted_at IS NULL"},
      {"both ids, deleted",
       R"(filter { sub_task_id { uuid: "\x5b" } task_id { uuid: "\x7a" } IsDeleted: true })",
       "task_id = 0x7A AND sub_task_id = 0x5B AND NOT (deleted_at IS NULL)"},
  };
  CheckBuilder<ListSubTaskRelationReq>(BeforeListSubTaskRelation, cases_sub_task_relation);
}

// This builder writes its list as "id in (?)", so the list expands inside those parentheses. An
// empty ids binds a single Null, giving id in (NULL), which matches no row. The type field adds no
// condition.
TEST(SubTaskListTest, SubTaskKeepsAnEmptyIdListInItsOwnParentheses) {
  const std::vector<BuilderCase> cases_sub_task = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"ids, zone and next version",
       R"(filter { ids { uuids { uuid: "\x01" } uuids { uuid: "\x02" } } type: SubTaskDescTypeStation
                   ZoneID { uuid: "\x2e" } NextVersion { uuid: "\x9e" } })",
       "id in (?,?) AND zone_id = 0x2E AND next_version = 0x9E",
       {Bytes{"\x01"}, Bytes{"\x02"}}},
      {"ids present, no entry: one null", "filter { ids {} }", "id in (?)", {Null{}}},
      {"type alone restricts nothing", "filter { type: SubTaskDescTypeStation }", ""},
  };
  CheckBuilder<ListSubTaskReq>(BeforeListSubTask, cases_sub_task);
}

// Any filter yields a schedule_type condition. An unset ScheduleType binds its default 0, and
// ScheduleTypeNormal binds 1. With no filter every type is listed. Identifiers are written task,
// next version, robot, customer, then the bound type.
TEST(TaskScheduleListTest, TaskScheduleAlwaysSelectsAScheduleType) {
  const std::vector<BuilderCase> cases_task_schedule = {
      {"no filter: every type", "", ""},
      {"empty filter: immediate schedules", "filter {}", "schedule_type = ?", {std::int64_t{0}}},
      {"all five fields",
       R"(filter { TaskId { uuid: "\x7a" } RobotId { uuid: "\x80" } NextVersion { uuid: "\x9e" }
                   CustomerId { uuid: "\xc1" } ScheduleType: ScheduleTypeNormal })",
       "task_id = 0x7A AND next_version = 0x9E AND robot_id = 0x80 AND customer_id = 0xC1 AND "
       "schedule_type = ?",
       {std::int64_t{1}}},
  };
  CheckBuilder<ListTaskScheduleReq>(BeforeListTaskSchedule, cases_task_schedule);
}

// The condition field picks one selector and the other fields are not consulted: ids when it is
// unset, otherwise resource ids, chassis map id or controller id. Each selector refuses an absent
// field with its own message. For resource ids the absent and no-entry messages differ in
// spelling. The chassis map and controller ids are bound with ?, so one without bytes binds an
// empty Bytes. A condition value outside the enumeration writes nothing and succeeds.
TEST(UpDownSyncTaskListTest, ConditionPicksTheOneFieldThatSelects) {
  using updown_trans_task::BeforeListUpDownSyncTask;
  using updown_trans_task::ListUpDownSyncTaskReq;
  const std::vector<BuilderCase> cases_up_down_sync_task = {
      {"no filter", "", ""},
      {"empty filter: by ids, none given", "filter {}", "", {}, "ids is empty"},
      {"by ids, no entry", "filter { ids {} }", "", {}, "ids is empty"},
      {"by ids, three entries",
       R"(filter { ids { uuids { uuid: "\x01" } uuids { uuid: "\x02" } uuids { uuid: "\x03" } }
                   related_chassis_map_id { uuid: "\xcc" } })",
       "id IN (?,?,?)",
       {Bytes{"\x01"}, Bytes{"\x02"}, Bytes{"\x03"}}},
      {"by resource ids, absent; ids not consulted",
       R"(filter { condition: LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS ids { uuids { uuid: "\x01" } } })",
       "",
       {},
       "resource ids is empty"},
      {"by resource ids, no entry",
       "filter { condition: LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS resource_ids {} }",
       "",
       {},
       "resource_ids is empty"},
      {"by resource ids",
       R"(filter { condition: LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS resource_ids { uuids { uuid: "\xa1" } } })",
       "resource_id IN (?)",
       {Bytes{"\xa1"}}},
      {"by chassis map, absent",
       "filter { condition: LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID }",
       "",
       {},
       "related chassis map id is empty"},
      {"by chassis map, bound not written; ids ignored",
       R"(filter { condition: LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID related_chassis_map_id { uuid: "\xcc\x01" }
                   ids { uuids { uuid: "\x01" } } })",
       "related_chassis_map_id = ?",
       {Bytes{"\xcc\x01"}}},
      {"by controller, absent",
       "filter { condition: LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID }",
       "",
       {},
       "related controller id is empty"},
      {"by controller, without bytes",
       "filter { condition: LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID related_controller_id {} }",
       "related_controller_id = ?",
       {Bytes{""}}},
      {"a condition outside the enumeration", "filter { condition: 7 }", ""},
  };
  CheckBuilder<ListUpDownSyncTaskReq>(BeforeListUpDownSyncTask, cases_up_down_sync_task);
}

// 2024-01-02T03:04:05.5Z and 2024-01-03T00:00:00Z.
constexpr char kRange[] =
    "start_time { seconds: 1704164645 nanos: 500000000 } finish_time { seconds: 1704240000 }";
// kFrom and kTo are what the builders should bind for kRange, with seconds and nanos carried over
// unchanged from the request.
const DateTime kFrom{1704164645, 500000000};
const DateTime kTo{1704240000, 0};

// Six request fields make five conditions, because start and finish share one. The order is
// customer, task schedule, range, device, device list, fixed by the builder. The range holds an
// inner AND, so it is parenthesized only beside others. Either bound alone writes nothing. A start
// after the finish is bound as given, so that range matches no row. An empty device_ids is
// skipped.
TEST(TaskReportListTest, TaskReportAddsFiveConditionsInItsOrder) {
  const std::vector<BuilderCase> cases_task_report = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"all six fields",
       std::string(
           R"(filter { customer_id { uuid: "\xc1" } task_schedule_id { uuid: "\x5c" } device_id { uuid: "\xde" }
                   device_ids { uuids { uuid: "\x01" } uuids { uuid: "\x02" } } )") +
           kRange + " }",
       "customer_id = 0xC1 AND task_schedule_id = 0x5C AND (start_time > ? AND start_time < ?) AND "
       "device_id = 0xDE AND device_id IN (?,?)",
       {kFrom, kTo, Bytes{"\x01"}, Bytes{"\x02"}}},
      {"the range alone is not enclosed",
       std::string("filter { ") + kRange + " }",
       "start_time > ? AND start_time < ?",
       {kFrom, kTo}},
      {"a start without a finish", "filter { start_time { seconds: 1 } }", ""},
      {"a finish without a start", "filter { finish_time { seconds: 1 } }", ""},
      {"bounds the wrong way round are kept",
       "filter { start_time { seconds: 20 } finish_time { seconds: 10 } }",
       "start_time > ? AND start_time < ?",
       {DateTime{20, 0}, DateTime{10, 0}}},
      {"device ids present, no entry: skipped", "filter { device_ids {} }", ""},
  };
  CheckBuilder<ListTaskReportReq>(BeforeListTaskReport, cases_task_report);
}

// Each level filters by its parent's id: report id before sub-task id for reports, report id alone
// for traces.
TEST(TaskReportListTest, SubTaskReportAndTraceSelectByTheirParents) {
  const std::vector<BuilderCase> cases_sub_task_report = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"both ids", R"(filter { task_report_id { uuid: "\x7e" } sub_task_id { uuid: "\x5b" } })",
       "task_report_id = 0x7E AND sub_task_id = 0x5B"},
  };
  CheckBuilder<ListSubTaskReportReq>(BeforeListSubTaskReport, cases_sub_task_report);
  // The trace builder writes no condition for its timestamp, so only the report id narrows the
  // list.
  const std::vector<BuilderCase> cases_sub_task_trace = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"report id; time stamp ignored",
       R"(filter { sub_task_report_id { uuid: "\x5e" } timestamp { seconds: 5 } })",
       "sub_task_report_id = 0x5E"},
  };
  CheckBuilder<ListSubTaskTraceReq>(BeforeListSubTaskTrace, cases_sub_task_trace);
}

// Daily reports use the same range form as task reports. An incomplete range is dropped while the
// other fields stay, and a customer id without bytes writes 0x00.
TEST(DailyReportListTest, DailyReportsSelectByCustomerRangeAndParents) {
  const std::vector<BuilderCase> cases_daily_report = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"customer and range",
       std::string(R"(filter { customer_id { uuid: "\xc1" } )") + kRange + " }",
       "customer_id = 0xC1 AND (start_time > ? AND start_time < ?)",
       {kFrom, kTo}},
      {"a start without a finish", R"(filter { customer_id {} start_time { seconds: 1 } })",
       "customer_id = 0x00"},
  };
  CheckBuilder<ListDailyReportReq>(BeforeListDailyReport, cases_daily_report);
  // Daily report id comes before robot id, regardless of request order.
  const std::vector<BuilderCase> cases_robot_daily_report = {
      {"no filter", "", ""},
      {"empty filter", "filter {}", ""},
      {"both ids", R"(filter { robot_id { uuid: "\x80" } daily_report_id { uuid: "\xda" } })",
       "daily_report_id = 0xDA AND robot_id = 0x80"},
  };
  CheckBuilder<ListRobotDailyReportReq>(BeforeListRobotDailyReport, cases_robot_daily_report);
}

}  // namespace
}  // namespace record_lists_test
