#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/collection_operators.pb.h"

// The operations on the sorting, field-selection, paging and searching messages of list and read
// requests. Pure operations on caller-owned messages; the text forms are only ever produced.
namespace collection {

inline constexpr std::int32_t kDefaultPageSize = 1000;
// Pagination.page_token asking for the first page of token paging; PageInfo.page_token saying that
// no further page follows.
inline constexpr std::string_view kTokenMarker = "null";
// PageInfo.offset saying that no further page follows.
inline constexpr std::int32_t kLastOffset = 1 << 30;
inline constexpr std::string_view kDefaultDelimiter = ".";

// Sorting.

bool IsAsc(const infoblox::api::SortCriteria& criteria);
bool IsDesc(const infoblox::api::SortCriteria& criteria);
// "<tag> <order>", for example "created_at DESC"; an order the enumeration does not name prints as
// its number.
std::string Text(const infoblox::api::SortCriteria& criteria);
// The criteria in order, joined with ", ".
std::string Text(const infoblox::api::Sorting& sorting);

// Field selection. Paths are split at the first delimiter given, "." when none is given; empty parts
// stay, and an empty delimiter splits a path into its characters.

std::vector<std::string> ToParts(std::string_view text, const std::vector<std::string_view>& delimiters = {});

// Selects a path, creating the nodes it lacks; existing nodes are never replaced.
void Add(infoblox::api::FieldSelection& selection, std::string_view path,
         const std::vector<std::string_view>& delimiters = {});
// Removes the node of a path with everything below it; its parents stay (and may become leaves).
bool Delete(infoblox::api::FieldSelection& selection, std::string_view path,
            const std::vector<std::string_view>& delimiters = {});
// The node of a path, or null.
const infoblox::api::Field* Get(const infoblox::api::FieldSelection& selection, std::string_view path,
                                const std::vector<std::string_view>& delimiters = {});
// Every selected path (every leaf), its nodes' names joined with "."; in no particular order.
std::vector<std::string> AllFieldStrings(const infoblox::api::FieldSelection& selection);
// AllFieldStrings joined with ",".
std::string Text(const infoblox::api::FieldSelection& selection);

// Paging. An absent message is given as null.

// True for the token "null" or offset 0 (an absent paging message included).
bool FirstPage(const infoblox::api::Pagination* pagination);
// The request's limit unless it is 0; else the first default when it is above 0; else 1000.
std::int32_t DefaultLimit(const infoblox::api::Pagination* pagination,
                          const std::vector<std::int32_t>& defaults = {});
void SetLastToken(infoblox::api::PageInfo& info);
void SetLastOffset(infoblox::api::PageInfo& info);
// True when either marker says that no further page follows; false for absent page information.
bool NoMore(const infoblox::api::PageInfo* info);

// Searching.

std::string Text(const infoblox::api::Searching& searching);

}  // namespace collection
