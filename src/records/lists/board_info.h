/*
 * Declares the list builders of the board-info requests. The request classes are only declared
 * ahead, so including this header does not pull in the generated protobuf header.
 */
#pragma once

// The list builders of "cloud/operate_board_info.proto" (how a builder works: records/lists/values.h).

#include "core/context.h"
#include "core/status.h"
#include "records/query.h"

namespace manage_task_map {

class ListBoardInfoReq;
class ListDeviceBoardAssociationReq;

core::Result<records::Query> BeforeListBoardInfo(const ListBoardInfoReq& req, const core::ContextPtr& ctx,
                                                 records::Query db);
core::Result<records::Query> BeforeListDeviceBoardAssociation(const ListDeviceBoardAssociationReq& req,
                                                              const core::ContextPtr& ctx, records::Query db);

}  // namespace manage_task_map
