/*
 * Two camel-case boundary patterns, each compiled on its first call and shared afterwards.
 */
#include "collection/camel_case.h"

namespace collection {

const RE2& CapitalisedWordBoundary() {
  static const RE2 pattern("(.)([A-Z][a-z]+)");
  return pattern;
}

const RE2& CapitalLetterBoundary() {
  static const RE2 pattern("([a-z0-9])([A-Z])");
  return pattern;
}

}  // namespace collection
