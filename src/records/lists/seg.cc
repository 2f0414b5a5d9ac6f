/*
 * Builds the list queries of segs and of seg-poi relations; a seg filter must carry a non-empty id
 * list, while a relation filter adds only the conditions whose fields are set.
 */
#include "records/lists/seg.h"

#include "cloud/operate_seg.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

core::Result<Query> BeforeListSeg(const ListSegReq& req, const core::ContextPtr&, Query db) {
  return records::lists::ByRequiredIds(req, std::move(db));
}

core::Result<Query> BeforeListSegPoiRelation(const ListSegPoiRelationReq& req, const core::ContextPtr&,
                                             Query db) {
  if (!req.has_filter()) return db;
  const ListSegPoiRelationReqFilter& f = req.filter();
  if (f.has_poiid()) db = std::move(db).Where(records::lists::UUIDEquals("poi_id", f.poiid()));
  if (f.has_segid()) db = std::move(db).Where(records::lists::UUIDEquals("seg_id", f.segid()));
  // Added for every filter, so a filter with isdeleted unset selects the live relations only.
  return records::lists::WhereDeleted(std::move(db), f.isdeleted());
}

}  // namespace manage_task_map
