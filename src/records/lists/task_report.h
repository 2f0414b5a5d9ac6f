/*
 * Declares the list builders of task reports, sub-task reports and sub-task traces; none of them
 * reads the context parameter.
 */
#pragma once

// The list builders of "cloud/operate_task_report.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

// Forward declarations suffice because the builders take the requests by reference; only the
// source file includes the generated protobuf header.
class ListTaskReportReq;
class ListSubTaskReportReq;
class ListSubTaskTraceReq;

core::Result<records::Query> BeforeListTaskReport(const ListTaskReportReq& req, const core::ContextPtr& ctx,
                                                  records::Query db);
core::Result<records::Query> BeforeListSubTaskReport(const ListSubTaskReportReq& req,
                                                     const core::ContextPtr& ctx, records::Query db);
core::Result<records::Query> BeforeListSubTaskTrace(const ListSubTaskTraceReq& req,
                                                    const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
