/*
 * Checks a flat list of stack operations and turns it into a Pattern, and builds that list for
 * literal path templates. CompileTemplate makes one literal push per segment over a shared pool,
 * then hands the list to CompilePattern. CompilePattern walks the list once while tracking stack
 * depth, and refuses anything it cannot show to be well formed.
 */
#include "routes/pattern.h"

#include <algorithm>
#include <utility>

namespace routes {
namespace {

core::Error Invalid() { return core::Error::Plain("invalid pattern"); }

}  // namespace

core::Result<Pattern> CompilePattern(int version, const std::vector<int>& ops, std::vector<std::string> pool,
                                     std::string verb, bool assume_colon_verb) {
  // An odd length would leave the last code without its operand.
  if (version != kPatternVersion || ops.size() % 2 != 0) return Invalid();
  Pattern pattern;
  pattern.version = version;
  const auto pool_size = static_cast<int>(pool.size());
  int depth = 0;
  for (std::size_t i = 0; i < ops.size(); i += 2) {
    const int code = ops[i];
    const int operand = ops[i + 1];
    switch (static_cast<OpCode>(code)) {
      case OpCode::kNop:
        break;
      case OpCode::kLitPush:
      case OpCode::kPushM:
        ++depth;
        break;
      case OpCode::kLiteral:
        if (operand < 0 || operand >= pool_size) return Invalid();
        ++depth;
        break;
      case OpCode::kConcatN:
        // Joining n entries pops n and pushes one, so depth drops by n - 1: depth 3 with operand 2
        // becomes 2. An operand above the depth would run the stack short.
        if (operand <= 0 || operand > depth) return Invalid();
        depth -= operand - 1;
        break;
      case OpCode::kCapture:
        if (operand < 0 || operand >= pool_size || depth == 0) return Invalid();
        --depth;
        break;
      default:
        return Invalid();
    }
    pattern.ops.push_back(Op{static_cast<OpCode>(code), operand});
  }
  pattern.pool = std::move(pool);
  pattern.verb = std::move(verb);
  pattern.assume_colon_verb = assume_colon_verb;
  return pattern;
}

core::Result<Pattern> CompileTemplate(std::string_view path_template) {
  if (path_template.empty() || path_template.front() != '/') return Invalid();
  std::vector<int> ops;
  std::vector<std::string> pool;
  std::string_view rest = path_template.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment.find_first_of("{}*:") != std::string_view::npos) return Invalid();
    // Repeated segments share one pool entry: "/a/b/a" gives pool {a, b} and operands 0, 1, 0.
    auto it = std::find(pool.begin(), pool.end(), segment);
    if (it == pool.end()) it = pool.insert(pool.end(), std::string(segment));
    ops.push_back(static_cast<int>(OpCode::kLiteral));
    ops.push_back(static_cast<int>(it - pool.begin()));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return CompilePattern(kPatternVersion, ops, std::move(pool), "", true);
}

}  // namespace routes
