/*
 * Renders the message text of each evaluation error; ErrorText picks the renderer for whichever
 * kind a FilterError holds.
 */
#include "collection/filter_result.h"

namespace collection {

std::string TypeMismatchError::Error() const {
  std::string path;
  // The path {"a","b"} with ReqType "number" gives "a.b is not a number type".
  for (std::size_t i = 0; i < FieldPath.size(); ++i) {
    if (i > 0) path += '.';
    path += FieldPath[i];
  }
  return path + " is not a " + ReqType + " type";
}

std::string UnsupportedOperatorError::Error() const { return Op + " is not supported for " + Type + " type"; }

std::string ErrorText(const FilterError& error) {
  return std::visit([](const auto& e) { return e.Error(); }, error);
}

}  // namespace collection
