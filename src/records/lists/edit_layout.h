#pragma once

// The list builders of "cloud/operate_edit_layout.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListEditLayoutReq;

core::Result<records::Query> BeforeListEditLayout(const ListEditLayoutReq& req, const core::ContextPtr& ctx,
                                                  records::Query db);

}  // namespace manage_task_map
