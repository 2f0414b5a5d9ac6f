#pragma once

// The list builders of "cloud/operate_task_schedule.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListTaskScheduleReq;

core::Result<records::Query> BeforeListTaskSchedule(const ListTaskScheduleReq& req,
                                                    const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
