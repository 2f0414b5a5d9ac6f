#pragma once

// The list builders of "cloud/operate_zone.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListZoneInfoReq;
class ListZoneDataReq;

core::Result<records::Query> BeforeListZoneInfo(const ListZoneInfoReq& req, const core::ContextPtr& ctx,
                                                records::Query db);
core::Result<records::Query> BeforeListZoneData(const ListZoneDataReq& req, const core::ContextPtr& ctx,
                                                records::Query db);

}  // namespace manage_task_map
