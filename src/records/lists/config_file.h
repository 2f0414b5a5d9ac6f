/*
 * Declares the four list builders of the config-file requests. Each takes a query and returns it
 * narrowed by the request's filter, or an error. The request classes are only declared ahead, so
 * users of this header need not include the generated protobuf header.
 */
#pragma once

// The list builders of "cloud/operate_config_file.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

// Ahead declarations are enough, since the builders only take references.
class ListConfigReq;
class ListConfigGroupReq;
class ListGroupConfigRelationReq;
class ListRobotGroupRelationReq;

core::Result<records::Query> BeforeListConfig(const ListConfigReq& req, const core::ContextPtr& ctx,
                                              records::Query db);
core::Result<records::Query> BeforeListConfigGroup(const ListConfigGroupReq& req, const core::ContextPtr& ctx,
                                                   records::Query db);
core::Result<records::Query> BeforeListGroupConfigRelation(const ListGroupConfigRelationReq& req,
                                                           const core::ContextPtr& ctx, records::Query db);
core::Result<records::Query> BeforeListRobotGroupRelation(const ListRobotGroupRelationReq& req,
                                                          const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
