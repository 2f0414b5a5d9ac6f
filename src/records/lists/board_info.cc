/*
 * Narrows list queries for board records and device-board associations by the fields of the
 * request filter.
 */
#include "records/lists/board_info.h"

#include "cloud/operate_board_info.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListBoardInfo(const ListBoardInfoReq& req, const core::ContextPtr&, Query db) {
  // Without a filter the query is returned as is, with no condition added, not even the deleted
  // one.
  if (!req.has_filter()) return db;
  const ListBoardInfoReqFilter& f = req.filter();
  // Passes null when the filter carries no ids.
  db = records::lists::WhereIds(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  return records::lists::WhereDeleted(std::move(db), false);
}

core::Result<Query> BeforeListDeviceBoardAssociation(const ListDeviceBoardAssociationReq& req,
                                                     const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListDeviceBoardAssociationReqFilter& f = req.filter();
  db = records::lists::WhereIds(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  // Each id field present in the filter adds its own condition.
  if (f.has_deviceid()) db = std::move(db).Where(UUIDEquals("device_id", f.deviceid()));
  if (f.has_boardid()) db = std::move(db).Where(UUIDEquals("board_id", f.boardid()));
  return records::lists::WhereDeleted(std::move(db), false);
}

}  // namespace manage_task_map
