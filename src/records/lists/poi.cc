#include "records/lists/poi.h"

#include "cloud/operate_poi.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

core::Result<Query> BeforeListPoi(const ListPoiReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListPoiReqFilter& f = req.filter();
  return records::lists::WhereIdsRequired(std::move(db), f.has_ids() ? &f.ids() : nullptr);
}

}  // namespace manage_task_map
