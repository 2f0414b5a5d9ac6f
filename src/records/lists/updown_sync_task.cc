/*
 * Builds the list query of up-down sync tasks, where the filter's condition chooses a single
 * selector field; a chosen field that is missing or empty refuses the request with an error
 * instead of returning a handle.
 */
#include "records/lists/updown_sync_task.h"

#include "cloud/operate_updown_sync_task.pb.h"
#include "records/lists/values.h"

namespace updown_trans_task {

using records::Query;

// The filter's `condition` picks the one field that selects; the others are not read.
core::Result<Query> BeforeListUpDownSyncTask(const ListUpDownSyncTaskReq& req, const core::ContextPtr&,
                                             Query db) {
  if (!req.has_filter()) return db;
  const ListUpDownSyncTaskReqFilter& f = req.filter();
  switch (f.condition()) {
    case LIST_UP_DOWN_SYNC_BY_IDS:
      // A missing and an empty id list both give the error "ids is empty".
      return records::lists::WhereIdsRequired(std::move(db), f.has_ids() ? &f.ids() : nullptr);
    case LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS:
      // An absent resource list and a present but empty one are refused with two differently
      // worded messages.
      if (!f.has_resource_ids()) return core::Error::Plain("resource ids is empty");
      if (f.resource_ids().uuids_size() == 0) return core::Error::Plain("resource_ids is empty");
      return std::move(db).Where("resource_id IN ?", {records::lists::IdList(f.resource_ids())});
    case LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID:
      if (!f.has_related_chassis_map_id()) return core::Error::Plain("related chassis map id is empty");
      return std::move(db).Where("related_chassis_map_id = ?",
                                 {records::Bytes{f.related_chassis_map_id().uuid()}});
    case LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID:
      if (!f.has_related_controller_id()) return core::Error::Plain("related controller id is empty");
      return std::move(db).Where("related_controller_id = ?",
                                 {records::Bytes{f.related_controller_id().uuid()}});
    // A condition value not named above leaves the handle unchanged, so every sync task is listed.
    default:
      return db;
  }
}

}  // namespace updown_trans_task
