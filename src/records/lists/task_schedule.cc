/*
 * Builds the list query of task schedules: each set UUID field of the filter adds an equality
 * condition, and the schedule type always adds one.
 */
#include "records/lists/task_schedule.h"

#include "cloud/operate_task_schedule.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListTaskSchedule(const ListTaskScheduleReq& req, const core::ContextPtr&,
                                           Query db) {
  // Without a filter no schedule type condition is added, so schedules of every type are listed.
  if (!req.has_filter()) return db;
  const ListTaskScheduleReqFilter& f = req.filter();
  if (f.has_taskid()) db = std::move(db).Where(UUIDEquals("task_id", f.taskid()));
  if (f.has_nextversion()) db = std::move(db).Where(UUIDEquals("next_version", f.nextversion()));
  if (f.has_robotid()) db = std::move(db).Where(UUIDEquals("robot_id", f.robotid()));
  if (f.has_customerid()) db = std::move(db).Where(UUIDEquals("customer_id", f.customerid()));
  // Every filter selects one schedule type; the unset value is the immediate type.
  return std::move(db).Where("schedule_type = ?", {std::int64_t{f.scheduletype()}});
}

}  // namespace manage_task_map
