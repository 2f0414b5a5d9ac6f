#pragma once

// The list builders of "cloud/operate_map.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListMapReq;
class ListMapZoneRelationReq;

core::Result<records::Query> BeforeListMap(const ListMapReq& req, const core::ContextPtr& ctx,
                                           records::Query db);
core::Result<records::Query> BeforeListMapZoneRelation(const ListMapZoneRelationReq& req,
                                                       const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
