#pragma once

// The list builders of "cloud/operate_task.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListTaskReq;
class ListSubTaskRelationReq;

core::Result<records::Query> BeforeListTask(const ListTaskReq& req, const core::ContextPtr& ctx,
                                            records::Query db);
core::Result<records::Query> BeforeListSubTaskRelation(const ListSubTaskRelationReq& req,
                                                       const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
