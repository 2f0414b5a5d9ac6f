/*
 * Narrows list queries for daily reports and robot daily reports by customer, time range, and
 * report and robot ids. Neither builder adds a deleted condition.
 */
#include "records/lists/daily_report.h"

#include "cloud/operate_daily_report.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListDailyReport(const ListDailyReportReq& req, const core::ContextPtr&, Query db) {
  // Without a filter every daily report stays in the list.
  if (!req.has_filter()) return db;
  const ListDailyReportReqFilter& f = req.filter();
  if (f.has_customer_id()) db = std::move(db).Where(UUIDEquals("customer_id", f.customer_id()));
  // Only a range with both ends restricts the start time.
  if (f.has_start_time() && f.has_finish_time()) {
    db = records::lists::WhereStartTimeBetween(std::move(db), f.start_time(), f.finish_time());
  }
  return db;
}

core::Result<Query> BeforeListRobotDailyReport(const ListRobotDailyReportReq& req, const core::ContextPtr&,
                                               Query db) {
  if (!req.has_filter()) return db;
  const ListRobotDailyReportReqFilter& f = req.filter();
  // A filter without a report id or robot id leaves the query as is.
  if (f.has_daily_report_id()) {
    db = std::move(db).Where(UUIDEquals("daily_report_id", f.daily_report_id()));
  }
  if (f.has_robot_id()) db = std::move(db).Where(UUIDEquals("robot_id", f.robot_id()));
  return db;
}

}  // namespace manage_task_map
