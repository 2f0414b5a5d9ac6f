#include "records/lists/iot_vendor.h"

#include "cloud/operate_iot_vendor.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

// An empty id list and the unknown device type select nothing of their own: they add no condition.
core::Result<Query> BeforeListIotVendor(const ListIotVendorReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListIotVendorReqFilter& f = req.filter();
  db = records::lists::WhereIdsIfAny(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  if (f.type() != 0) db = std::move(db).Where("type = ?", {std::int64_t{f.type()}});
  return db;
}

}  // namespace manage_task_map
