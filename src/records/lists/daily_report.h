/*
 * Declares the list builders of the daily-report requests. The request classes are only declared
 * ahead, so the generated protobuf header stays out of this header's users.
 */
#pragma once

// The list builders of "cloud/operate_daily_report.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

// Only referenced, so incomplete types suffice.
class ListDailyReportReq;
class ListRobotDailyReportReq;

core::Result<records::Query> BeforeListDailyReport(const ListDailyReportReq& req, const core::ContextPtr& ctx,
                                                   records::Query db);
core::Result<records::Query> BeforeListRobotDailyReport(const ListRobotDailyReportReq& req,
                                                        const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
