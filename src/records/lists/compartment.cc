/*
 * Narrows the compartment data list query by the filter's ids and the delete flag.
 */
#include "records/lists/compartment.h"

#include "cloud/operate_compartment.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

core::Result<Query> BeforeListCompartmentData(const ListCompartmentDataReq& req, const core::ContextPtr&,
                                              Query db) {
  if (!req.has_filter()) return db;
  const ListCompartmentDataReqFilter& f = req.filter();
  auto listed = records::lists::WhereIdsRequired(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  // An error from the required-ids step is returned as is, before the delete condition is added.
  if (!listed.ok()) return listed;
  return std::move(*listed).Where("ensure_delete = ?", {false});
}

}  // namespace manage_task_map
