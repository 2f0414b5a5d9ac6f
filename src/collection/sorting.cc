/*
 * Tests the order of sort criteria and prints sorting and searching messages as text.
 */
#include "collection/operators.h"
#include "schemas/schemas.h"

namespace collection {

using infoblox::api::SortCriteria;

bool IsAsc(const SortCriteria& criteria) { return criteria.order() == SortCriteria::ASC; }
bool IsDesc(const SortCriteria& criteria) { return criteria.order() == SortCriteria::DESC; }

std::string Text(const SortCriteria& criteria) {
  // A criterion tagged "name" with order DESC prints "name DESC".
  return criteria.tag() + " " + schemas::EnumName(criteria.order());
}

std::string Text(const infoblox::api::Sorting& sorting) {
  std::string out;
  for (int i = 0; i < sorting.criterias_size(); ++i) {
    // Two criteria print as "a ASC, b DESC"; a sorting with no criteria prints an empty text.
    if (i > 0) out += ", ";
    out += Text(sorting.criterias(i));
  }
  return out;
}

std::string Text(const infoblox::api::Searching& searching) { return searching.query(); }

}  // namespace collection
