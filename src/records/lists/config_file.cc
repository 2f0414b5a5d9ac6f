/*
 * Narrows list queries for config files, config groups, and the group-config and robot-group
 * relations, adding one condition for each filter field that is present. Only the two relation
 * builders add the not-deleted condition. Config files also pass through a customer-and-version
 * step that takes the whole filter.
 */
#include "records/lists/config_file.h"

#include "cloud/operate_config_file.pb.h"
#include "records/lists/values.h"

namespace manage_task_map {

using records::Query;
using records::lists::Contains;
using records::lists::UUIDEquals;

// The filter's `ServiceName` and `RealConfigName` restrict nothing.
core::Result<Query> BeforeListConfig(const ListConfigReq& req, const core::ContextPtr&, Query db) {
  // A request without a filter gets no condition.
  if (!req.has_filter()) return db;
  const ListConfigReqFilter& f = req.filter();
  db = records::lists::WhereIds(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  // Gets the whole filter rather than single fields.
  db = records::lists::WhereCustomerThenNextVersion(std::move(db), f);
  if (!f.fuzzysearch().empty()) {
    // One condition of three alternatives: the query keeps them together in parentheses, so that the
    // search stays within the customer's rows.
    const std::string pattern = Contains(f.fuzzysearch());
    // Contains builds one pattern, which is bound to all three placeholders.
    db = std::move(db).Where("file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?",
                             {pattern, pattern, pattern});
  }
  return db;
}

core::Result<Query> BeforeListConfigGroup(const ListConfigGroupReq& req, const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListConfigGroupReqFilter& f = req.filter();
  db = records::lists::WhereIds(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  if (f.has_customerid()) db = std::move(db).Where(UUIDEquals("customer_id", f.customerid()));
  // An empty search string adds no condition.
  if (!f.fuzzysearch().empty()) db = std::move(db).Where("group_name LIKE ?", {Contains(f.fuzzysearch())});
  return db;
}

core::Result<Query> BeforeListGroupConfigRelation(const ListGroupConfigRelationReq& req,
                                                  const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListGroupConfigRelationReqFilter& f = req.filter();
  db = records::lists::WhereIds(std::move(db), f.has_ids() ? &f.ids() : nullptr);
  // Config and group ids are each matched only when present in the filter.
  if (f.has_configid()) db = std::move(db).Where(UUIDEquals("config_id", f.configid()));
  if (f.has_groupid()) db = std::move(db).Where(UUIDEquals("group_id", f.groupid()));
  return records::lists::WhereDeleted(std::move(db), false);
}

// The filter's `ids` restricts nothing.
core::Result<Query> BeforeListRobotGroupRelation(const ListRobotGroupRelationReq& req,
                                                 const core::ContextPtr&, Query db) {
  if (!req.has_filter()) return db;
  const ListRobotGroupRelationReqFilter& f = req.filter();
  // Only robot and group ids restrict the rows; the deleted condition is added whenever a filter
  // exists.
  if (f.has_robotid()) db = std::move(db).Where(UUIDEquals("robot_id", f.robotid()));
  if (f.has_groupid()) db = std::move(db).Where(UUIDEquals("group_id", f.groupid()));
  return records::lists::WhereDeleted(std::move(db), false);
}

}  // namespace manage_task_map
