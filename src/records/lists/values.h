#pragma once

// The list builders and the forms in which they write a filter's values into their conditions.
//
// A list builder, BeforeListX of a list request ListXReq, takes the request, a context and a query
// handle, and returns the handle with the conditions of the request's filter added, each by Where, in
// the builder's own order (which often differs from the filter's field order). A request without a
// filter returns the handle unchanged. A builder that refuses a filter returns its error and no
// handle. The context, and the request's order, field selection and paging, are not read.

#include <string>
#include <string_view>
#include <utility>

#include "records/query.h"

namespace google::protobuf {
class Timestamp;
}
namespace utils {
class UUID;
class UUIDs;
}  // namespace utils

namespace records::lists {

// "0x" and two upper-case hexadecimal digits for every byte of `bytes`, whatever their number; "0x00"
// for none. Only hexadecimal digits reach the SQL text, so the literal is safe to write into it.
std::string UUIDLiteral(std::string_view bytes);

// "<column> = " and the UUID literal of `id`'s bytes: an equality condition without arguments.
std::string UUIDEquals(std::string_view column, const utils::UUID& id);

// The id list argument: the `uuid` bytes of each entry of `ids`, in order, one byte-string value
// each (an entry without bytes gives an empty one, which matches no stored identifier).
List IdList(const utils::UUIDs& ids);

// The three ways in which builders treat an id list (null: the filter has none). Each adds "id IN ?"
// with the id list argument of `ids`, and differs in what an empty list does:
// - WhereIds keeps it: "id IN (NULL)", which selects no row;
// - WhereIdsIfAny adds no condition for it, nor for a missing list;
// - WhereIdsRequired refuses it, and a missing list, with "ids is empty", so that it never reaches
//   the query.
Query WhereIds(Query db, const utils::UUIDs* ids);
Query WhereIdsIfAny(Query db, const utils::UUIDs* ids);
core::Result<Query> WhereIdsRequired(Query db, const utils::UUIDs* ids);

// The customer's condition, then the next version's, each when the filter has its UUID: the order of
// every filter that has both.
template <typename Filter>
Query WhereCustomerThenNextVersion(Query db, const Filter& f) {
  if (f.has_customerid()) db = std::move(db).Where(UUIDEquals("customer_id", f.customerid()));
  if (f.has_nextversion()) db = std::move(db).Where(UUIDEquals("next_version", f.nextversion()));
  return db;
}

// The whole builder of a request whose filter selects by its required `ids` alone.
template <typename Req>
core::Result<Query> ByRequiredIds(const Req& req, Query db) {
  if (!req.has_filter()) return db;
  return WhereIdsRequired(std::move(db), req.filter().has_ids() ? &req.filter().ids() : nullptr);
}

// The deletion condition of records that keep deleted rows: "NOT (deleted_at IS NULL)" for the
// deleted ones, "deleted_at IS NULL" for the live ones.
Query WhereDeleted(Query db, bool deleted);

// A date-time condition between two exclusive bounds of `start_time`, each a time stamp bound as an
// instant in UTC.
Query WhereStartTimeBetween(Query db, const google::protobuf::Timestamp& after,
                            const google::protobuf::Timestamp& before);

// "%" + text + "%": a LIKE pattern that finds `text` anywhere. Its own "%" and "_" keep their
// pattern meaning.
std::string Contains(std::string_view text);

}  // namespace records::lists
