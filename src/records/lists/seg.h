#pragma once

// The list builders of "cloud/operate_seg.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListSegReq;
class ListSegPoiRelationReq;

core::Result<records::Query> BeforeListSeg(const ListSegReq& req, const core::ContextPtr& ctx,
                                           records::Query db);
core::Result<records::Query> BeforeListSegPoiRelation(const ListSegPoiRelationReq& req,
                                                      const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
