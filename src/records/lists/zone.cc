/*
 * Builds the list queries of zone info and zone data from their filters; both apply a non-empty id
 * list last and skip an empty one.
 */
#include "records/lists/zone.h"

#include "cloud/operate_zone.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListZoneInfo(const ListZoneInfoReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListZoneInfoReqFilter& f = req.filter();
  // Zone info gets the deletion condition first whenever a filter exists, so an unset isdeleted
  // lists live zones only.
  db = records::lists::WhereDeleted(std::move(db), f.isdeleted());
  return records::lists::WhereIdsIfAny(std::move(db), f.has_ids() ? &f.ids() : nullptr);
}

core::Result<Query> BeforeListZoneData(const ListZoneDataReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListZoneDataReqFilter& f = req.filter();
  db = records::lists::WhereCustomerThenNextVersion(std::move(db), f);
  if (f.has_zonenativeid()) db = std::move(db).Where(UUIDEquals("zone_native_id", f.zonenativeid()));
  return records::lists::WhereIdsIfAny(std::move(db), f.has_ids() ? &f.ids() : nullptr);
}

}  // namespace manage_task_map
