/*
 * Reads and writes the markers of paging messages: the first-page test, the page limit, and the
 * markers saying that no further page follows.
 */
#include "collection/operators.h"

namespace collection {

bool FirstPage(const infoblox::api::Pagination* pagination) {
  return pagination == nullptr || pagination->page_token() == kTokenMarker || pagination->offset() == 0;
}

std::int32_t DefaultLimit(const infoblox::api::Pagination* pagination,
                          const std::vector<std::int32_t>& defaults) {
  if (pagination != nullptr && pagination->limit() != 0) return pagination->limit();
  // A non-positive first default is skipped rather than used: defaults {0, 50} give 1000, not 50.
  if (!defaults.empty() && defaults.front() > 0) return defaults.front();
  return kDefaultPageSize;
}

void SetLastToken(infoblox::api::PageInfo& info) { info.set_page_token(std::string(kTokenMarker)); }

void SetLastOffset(infoblox::api::PageInfo& info) { info.set_offset(kLastOffset); }

bool NoMore(const infoblox::api::PageInfo* info) {
  return info != nullptr && (info->offset() == kLastOffset || info->page_token() == kTokenMarker);
}

}  // namespace collection
