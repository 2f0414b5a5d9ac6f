/*
 * Builds the edit-layout list query entirely through the shared required-ids builder, which gets
 * the whole request.
 */
#include "records/lists/edit_layout.h"

#include "cloud/operate_edit_layout.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;

core::Result<Query> BeforeListEditLayout(const ListEditLayoutReq& req, const core::ContextPtr&, Query db) {
  return records::lists::ByRequiredIds(req, std::move(db));
}

}  // namespace manage_task_map
