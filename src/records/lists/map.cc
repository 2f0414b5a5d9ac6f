/*
 * Builds the list queries of maps and of map-zone relations: each builder adds its filter's
 * conditions to the handle with Where and returns the handle untouched when the request has no
 * filter.
 */
#include "records/lists/map.h"

#include "cloud/operate_map.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListMap(const ListMapReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  return records::lists::WhereCustomerThenNextVersion(std::move(db), req.filter());
}

core::Result<Query> BeforeListMapZoneRelation(const ListMapZoneRelationReq& req, const core::ContextPtr&,
                                              Query db) {
  if (!req.has_filter()) return db;
  const ListMapZoneRelationReqFilter& f = req.filter();
  if (f.has_mapid()) db = std::move(db).Where(UUIDEquals("map_id", f.mapid()));
  if (f.has_zoneid()) db = std::move(db).Where(UUIDEquals("zone_id", f.zoneid()));
  // Added whenever a filter exists, even one naming no id, so an unset isdeleted keeps only live
  // relations.
  return records::lists::WhereDeleted(std::move(db), f.isdeleted());
}

}  // namespace manage_task_map
