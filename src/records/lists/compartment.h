#pragma once

// The list builders of "cloud/operate_compartment.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListCompartmentDataReq;

core::Result<records::Query> BeforeListCompartmentData(const ListCompartmentDataReq& req,
                                                       const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
