#pragma once

// The list builders of "cloud/operate_sub_task.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListSubTaskReq;

core::Result<records::Query> BeforeListSubTask(const ListSubTaskReq& req, const core::ContextPtr& ctx,
                                               records::Query db);

}  // namespace manage_task_map
