#pragma once

// The list builders of "cloud/operate_iot_device.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListIotDeviceReq;

core::Result<records::Query> BeforeListIotDevice(const ListIotDeviceReq& req, const core::ContextPtr& ctx,
                                                 records::Query db);

}  // namespace manage_task_map
