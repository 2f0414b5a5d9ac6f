#include "records/lists/edit_layout.h"

#include "cloud/operate_edit_layout.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

core::Result<Query> BeforeListEditLayout(const ListEditLayoutReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListEditLayoutReqFilter& f = req.filter();
  return records::lists::WhereIdsRequired(std::move(db), f.has_ids() ? &f.ids() : nullptr);
}

}  // namespace manage_task_map
