/*
 * Builds the list queries of task reports, sub-task reports and sub-task traces. Each builder
 * reads its request's filter, when present, and appends one equality condition for each set UUID
 * field in its own fixed order; the task report builder also adds a start-time window and a device
 * id list.
 */
#include "records/lists/task_report.h"

#include "cloud/operate_task_report.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListTaskReport(const ListTaskReportReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListTaskReportReqFilter& f = req.filter();
  if (f.has_customer_id()) db = std::move(db).Where(UUIDEquals("customer_id", f.customer_id()));
  if (f.has_task_schedule_id()) {
    db = std::move(db).Where(UUIDEquals("task_schedule_id", f.task_schedule_id()));
  }
  // Only a range with both ends restricts the start time.
  if (f.has_start_time() && f.has_finish_time()) {
    // start_time is the exclusive lower bound and finish_time the exclusive upper one: 10:00 and
    // 11:00 keep a report started at 10:30 but not one started at exactly 10:00.
    db = records::lists::WhereStartTimeBetween(std::move(db), f.start_time(), f.finish_time());
  }
  if (f.has_device_id()) db = std::move(db).Where(UUIDEquals("device_id", f.device_id()));
  // An empty device list adds nothing; with device_id also set both conditions hold, so a report
  // must match that id and be in the list.
  if (f.has_device_ids() && f.device_ids().uuids_size() > 0) {
    db = std::move(db).Where("device_id IN ?", {records::lists::IdList(f.device_ids())});
  }
  return db;
}

core::Result<Query> BeforeListSubTaskReport(const ListSubTaskReportReq& req, const core::ContextPtr&,
                                            Query db) {
  if (!req.has_filter()) return db;
  const ListSubTaskReportReqFilter& f = req.filter();
  if (f.has_task_report_id()) db = std::move(db).Where(UUIDEquals("task_report_id", f.task_report_id()));
  if (f.has_sub_task_id()) db = std::move(db).Where(UUIDEquals("sub_task_id", f.sub_task_id()));
  return db;
}

// The filter's `timestamp` restricts nothing.
core::Result<Query> BeforeListSubTaskTrace(const ListSubTaskTraceReq& req, const core::ContextPtr&,
                                           Query db) {
  if (!req.has_filter()) return db;
  const ListSubTaskTraceReqFilter& f = req.filter();
  if (f.has_sub_task_report_id()) {
    db = std::move(db).Where(UUIDEquals("sub_task_report_id", f.sub_task_report_id()));
  }
  return db;
}

}  // namespace manage_task_map
