#include "records/lists/iot_device.h"

#include "cloud/operate_iot_device.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

// An empty id list and the unknown device type select nothing of their own: they add no condition.
core::Result<Query> BeforeListIotDevice(const ListIotDeviceReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListIotDeviceReqFilter& f = req.filter();
  db = records::lists::WhereIdsIfAny(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  if (f.has_nextversion()) db = std::move(db).Where(UUIDEquals("next_version", f.nextversion()));
  if (f.type() != 0) db = std::move(db).Where("type = ?", {std::int64_t{f.type()}});
  if (f.has_customerid()) db = std::move(db).Where(UUIDEquals("customer_id", f.customerid()));
  return db;
}

}  // namespace manage_task_map
