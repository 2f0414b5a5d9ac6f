#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace infoblox::api {
class Filtering;
}

namespace collection {

// A condition met a field of the wrong class, or no field at all.
struct TypeMismatchError {
  std::string ReqType;                 // "string", "number" or "nullable"
  std::vector<std::string> FieldPath;  // the condition's field path
  std::string Error() const;
};

// A condition's operator number that its kind does not evaluate.
struct UnsupportedOperatorError {
  std::string Type;  // "string", "number" or "[]string"
  std::string Op;    // the printed operator
  std::string Error() const;
};

// Any other failure: a node that cannot be evaluated, a pattern that does not compile, or what an
// object's Matcher reports.
struct TextError {
  std::string Text;
  std::string Error() const { return Text; }
};

using FilterError = std::variant<TypeMismatchError, UnsupportedOperatorError, TextError>;

// The message text of any evaluation error.
std::string ErrorText(const FilterError& error);

// The outcome of an evaluation. The evaluator never passes an object when it reports an error; only a
// Matcher's answer is handed on as it is.
struct FilterResult {
  bool passes = false;
  std::optional<FilterError> error;
};

// An evaluated object that judges a filter itself, in place of the evaluator.
class Matcher {
 public:
  virtual ~Matcher() = default;
  virtual FilterResult Match(const infoblox::api::Filtering& filtering) const = 0;
};

}  // namespace collection
