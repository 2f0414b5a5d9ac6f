/*
 * Builds the list query of poi records: a filter must carry a non-empty id list, or the request is
 * refused.
 */
#include "records/lists/poi.h"

#include "cloud/operate_poi.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

core::Result<Query> BeforeListPoi(const ListPoiReq& req, const core::ContextPtr&, Query db) {
  return records::lists::ByRequiredIds(req, std::move(db));
}

}  // namespace manage_task_map
