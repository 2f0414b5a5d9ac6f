#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

// HTTP route patterns in their compiled form: a small stack program that an HTTP gateway runs to
// match a request path. Nothing in this process matches paths; the patterns are compiled at start-up
// so that a malformed rule is caught there, and kept for tools.
namespace routes {

// Operation codes of the compiled form.
enum class OpCode : int {
  kNop = 0,
  kLitPush = 1,    // push one path segment, whatever it holds
  kLiteral = 2,    // push the segment that equals the pool text at the operand
  kPushM = 3,      // push every remaining segment
  kConcatN = 4,    // join the operand's number of pushed segments into one
  kCapture = 5,    // bind the top of the stack to the variable named by the pool text at the operand
};

struct Op {
  OpCode code;
  int operand;
  bool operator==(const Op&) const = default;
};

// The match program of one path template.
struct Pattern {
  int version = 1;
  std::vector<Op> ops;
  std::vector<std::string> pool;
  // The part after a final colon of the template; empty for a template without one.
  std::string verb;
  // A final colon part of a request path is taken as a verb when matching.
  bool assume_colon_verb = true;
};

// The only version of the compiled form.
inline constexpr int kPatternVersion = 1;

// Checks a compiled definition: the version is 1, the operations come in (code, operand) pairs of
// known codes, every pool operand indexes the pool, and the stack never runs short. Fails with
// "invalid pattern". `ops` holds the flat integer list (code, operand, code, operand, ...).
core::Result<Pattern> CompilePattern(int version, const std::vector<int>& ops, std::vector<std::string> pool,
                                     std::string verb, bool assume_colon_verb);

// The definition of a literal path template such as "/api/v1/gorm/alert/create": each segment once
// in the pool in order of first appearance and one literal push per segment, compiled with an empty
// verb and the colon-verb assumption. Templates with variables, wildcards or a verb, and empty
// segments, are refused with "invalid pattern": no rule of the schema catalogue has them.
core::Result<Pattern> CompileTemplate(std::string_view path_template);

}  // namespace routes
