/*
 * Builds the list queries of tasks and of task-to-sub-task relations, adding Where conditions from
 * the request's filter and leaving the handle as it is when there is none.
 */
#include "records/lists/task.h"

#include "cloud/operate_task.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::UUIDEquals;

core::Result<Query> BeforeListTask(const ListTaskReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  return records::lists::WhereCustomerThenNextVersion(std::move(db), req.filter());
}

core::Result<Query> BeforeListSubTaskRelation(const ListSubTaskRelationReq& req, const core::ContextPtr&,
                                              Query db) {
  if (!req.has_filter()) return db;
  const ListSubTaskRelationReqFilter& f = req.filter();
  if (f.has_task_id()) db = std::move(db).Where(UUIDEquals("task_id", f.task_id()));
  if (f.has_sub_task_id()) db = std::move(db).Where(UUIDEquals("sub_task_id", f.sub_task_id()));
  // Always added once a filter exists: a filter naming neither id still selects by deletion state,
  // live rows when isdeleted is unset.
  return records::lists::WhereDeleted(std::move(db), f.isdeleted());
}

}  // namespace manage_task_map
