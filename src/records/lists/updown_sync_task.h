#pragma once

// The list builders of "cloud/operate_updown_sync_task.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace updown_trans_task {

class ListUpDownSyncTaskReq;

core::Result<records::Query> BeforeListUpDownSyncTask(const ListUpDownSyncTaskReq& req,
                                                      const core::ContextPtr& ctx, records::Query db);

}  // namespace updown_trans_task
