#include "records/lists/sub_task.h"

#include "cloud/operate_sub_task.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

// The filter's `type` restricts nothing.
core::Result<Query> BeforeListSubTask(const ListSubTaskReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListSubTaskReqFilter& f = req.filter();
  // The list's own parentheses: an empty list binds one null, which matches no row.
  if (f.has_ids()) db = std::move(db).Where("id in (?)", {records::lists::IdList(f.ids())});
  if (f.has_zoneid()) db = std::move(db).Where(UUIDEquals("zone_id", f.zoneid()));
  if (f.has_nextversion()) db = std::move(db).Where(UUIDEquals("next_version", f.nextversion()));
  return db;
}

}  // namespace manage_task_map
