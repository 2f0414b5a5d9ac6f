// Random filter trees, as peers might send them, against random messages. Whatever the tree, the
// evaluator must not crash or hang, must never pass an object together with an error, and negating a
// root condition must negate its result. The run is bounded in time (ARMCTL_FUZZ_SECONDS, default 2);
// ARMCTL_FUZZ_SEED replays one case. Each case comes from its seed alone.

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collection/filter.h"
#include "collection_sample.pb.h"
#include "fuzz_driver.h"

namespace {

using infoblox::api::Filtering;
using infoblox::api::LogicalOperator;

// Draws every random choice of a case from one 64-bit Mersenne Twister seeded with the case's
// seed, so the tree and the message follow from the seed alone; all methods share that one stream,
// so changing the order or number of calls changes every later value of the case.
class Source {
 public:
  explicit Source(std::uint64_t seed) : rng_(seed) {}

  // Both bounds are inclusive: Between(0, 1) yields 0 or 1, and Between(-3, 7) yields eleven
  // possible values.
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Coin() { return Between(0, 1) == 1; }

  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    // The vector must not be empty, since the upper bound is its last index, size minus one.
    return v[static_cast<std::size_t>(Between(0, static_cast<int>(v.size()) - 1))];
  }

  std::string Bytes(int max) {
    // The length is drawn first, from 0 to max, so an empty string is among the results; each byte
    // is then drawn on its own over the full 0 to 255 range.
    std::string s(static_cast<std::size_t>(Between(0, max)), '\0');
    for (auto& c : s) c = static_cast<char>(Between(0, 255));
    return s;
  }

  std::string Text() {
    static const std::vector<std::string> texts = {"",       "abc",        "Abc",       "ÄRGER", "b",
                                                   "(",      "a|b",        "[z-a]",     "\\",    ".*",
                                                   "(a*)*b", "\\p{Greek}", "x{2,1000}", "\xff",  "\\C"};
    // Half the time one of the fixed texts, otherwise up to eight random bytes that need not be
    // valid UTF-8.
    return Coin() ? Pick(texts) : Bytes(8);
  }

  double Number() {
    static const std::vector<double> numbers = {
        0, 1, -3, 0.5, std::nan(""), std::numeric_limits<double>::infinity(), 1.8446744073709552e19};
    return Pick(numbers);
  }

  // Half the time a value from 0 to 7, otherwise anything from -3 to 1000, so the static_casts at
  // the callers also hand the evaluator type numbers that may lie outside the enum.
  int OperatorNumber() { return Coin() ? Between(0, 7) : Between(-3, 1000); }

  template <typename Condition>
  void Path(Condition& c) {
    static const std::vector<std::string> names = {
        "name",        "blob",  "count",    "big",       "ratio", "weight", "colour",
        "active",      "inner", "nickname", "rank",      "tags",  "labels", "choice",
        "choice_text", "first", "second",   "snakeCase", "minus", "",       "nope"};
    const int n = Between(0, 3);  // an empty path included
    // Each element is either a known field name or four random bytes, so paths may name fields
    // that do not exist.
    for (int i = 0; i < n; ++i) c.add_field_path(Coin() ? Pick(names) : Bytes(4));
  }

  template <typename Condition>
  void Common(Condition& c) {
    Path(c);
    c.set_is_negative(Coin());
  }

  infoblox::api::StringCondition StringCondition() {
    infoblox::api::StringCondition c;
    Common(c);
    c.set_value(Text());
    c.set_type(static_cast<infoblox::api::StringCondition_Type>(OperatorNumber()));
    return c;
  }
  infoblox::api::NumberCondition NumberCondition() {
    infoblox::api::NumberCondition c;
    Common(c);
    c.set_value(Number());
    c.set_type(static_cast<infoblox::api::NumberCondition_Type>(OperatorNumber()));
    return c;
  }
  infoblox::api::NullCondition NullCondition() {
    infoblox::api::NullCondition c;
    Common(c);
    return c;
  }
  infoblox::api::StringArrayCondition StringArrayCondition() {
    infoblox::api::StringArrayCondition c;
    Common(c);
    for (int i = Between(0, 3); i > 0; --i) c.add_values(Text());
    // Type 0 half the time, otherwise a number from OperatorNumber, so most array conditions keep
    // type 0.
    c.set_type(static_cast<infoblox::api::StringArrayCondition_Type>(Coin() ? 0 : OperatorNumber()));
    return c;
  }
  infoblox::api::NumberArrayCondition NumberArrayCondition() {
    infoblox::api::NumberArrayCondition c;
    Common(c);
    for (int i = Between(0, 3); i > 0; --i) c.add_values(Number());
    c.set_type(static_cast<infoblox::api::NumberArrayCondition_Type>(Coin() ? 0 : OperatorNumber()));
    return c;
  }

  // A random node on the heap, or none. Normal conditions are among them although the setters refuse
  // them: a peer's bytes can carry them anywhere.
  std::unique_ptr<google::protobuf::Message> Node(int depth) {
    // At depth 0 the draw is limited to 1..7, so it yields a leaf condition, a normal condition or
    // nothing, and the recursion stops there. Above depth 0, four of the eleven values give an
    // operator whose two children are built at depth - 1. For example, at depth 1 an operator
    // child calls Operator(0), whose children can no longer be operators.
    switch (depth > 0 ? Between(-3, 7) : Between(1, 7)) {  // operators more often, for deeper trees
      case -3:
      case -2:
      case -1:
      case 0:
        return std::make_unique<LogicalOperator>(Operator(depth - 1));
      case 1:
        return std::make_unique<infoblox::api::StringCondition>(StringCondition());
      case 2:
        return std::make_unique<infoblox::api::NumberCondition>(NumberCondition());
      case 3:
        return std::make_unique<infoblox::api::NullCondition>(NullCondition());
      case 4:
        return std::make_unique<infoblox::api::StringArrayCondition>(StringArrayCondition());
      case 5:
        return std::make_unique<infoblox::api::NumberArrayCondition>(NumberArrayCondition());
      case 6:
        return std::make_unique<infoblox::api::NormalCondition>();
      // Only the value 7 reaches this branch, so some holders receive no node at all.
      default:
        return nullptr;
    }
  }

  // Offers the node to the checked setter first. If the setter reports ok, the holder has taken
  // the node. Otherwise the same object is placed through the raw normal-condition setter, so
  // nodes that the checked setters refuse still end up in the tree.
  template <typename Holder, typename SetNormal>
  void Place(Holder& holder, core::Status (*set)(Holder&, google::protobuf::Message*), SetNormal set_normal,
             int depth) {
    std::unique_ptr<google::protobuf::Message> node = Node(depth);
    if (set(holder, node.get()).ok()) {
      node.release();  // the tree owns it now
    } else {
      (holder.*set_normal)(static_cast<infoblox::api::NormalCondition*>(node.release()));
    }
  }

  LogicalOperator Operator(int depth) {
    LogicalOperator op;
    // Half the time the type is 0 or 1, otherwise a number from OperatorNumber. Both children are
    // then placed at the same depth, the left one first.
    op.set_type(static_cast<infoblox::api::LogicalOperator_Type>(Coin() ? Between(0, 1) : OperatorNumber()));
    op.set_is_negative(Coin());
    Place(op, &collection::SetLeft, &LogicalOperator::set_allocated_left_normal_condition, depth);
    Place(op, &collection::SetRight, &LogicalOperator::set_allocated_right_normal_condition, depth);
    return op;
  }

  Filtering Tree() {
    Filtering f;
    // The root depth is drawn from 0 to 12, so the tree can be anything from a single leaf to a
    // deep tree of operators.
    Place(f, &collection::SetRoot, &Filtering::set_allocated_normal_condition, Between(0, 12));
    // Sometimes the bytes a peer sends, damaged on the way.
    if (Between(0, 4) == 0) {
      std::string wire = f.SerializeAsString();
      // Overwrites one to four random positions. The empty check stops the loop, because an empty
      // tree serializes to an empty string and then has no index to pick.
      for (int i = Between(1, 4); i > 0 && !wire.empty(); --i) {
        wire[static_cast<std::size_t>(Between(0, static_cast<int>(wire.size()) - 1))] =
            static_cast<char>(Between(0, 255));
      }
      Filtering damaged;
      // A damaged encoding that fails to parse is dropped, and the undamaged tree is used instead.
      if (damaged.ParseFromString(wire)) return damaged;
    }
    return f;
  }

  // Each field is set with probability one half, so the evaluator meets both present and absent
  // fields of every kind.
  collection_test::Sample Sample() {
    collection_test::Sample s;
    if (Coin()) s.set_name(Text());
    if (Coin()) s.set_blob(Bytes(4));
    if (Coin()) s.set_count(Between(-5, 5));
    if (Coin())
      s.set_big(std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(Between(0, 5)));
    if (Coin()) s.set_ratio(static_cast<float>(Number()));
    if (Coin()) s.set_weight(Number());
    if (Coin()) s.set_colour(static_cast<collection_test::Colour>(Between(-2, 3)));
    if (Coin()) s.set_active(Coin());
    if (Coin()) s.mutable_inner()->set_note(Text());
    if (Coin()) s.set_nickname(Text());
    if (Coin()) s.set_rank(Between(-5, 5));
    if (Coin()) s.add_tags(Text());
    if (Coin()) (*s.mutable_labels())[Text()] = Text();
    if (Coin()) s.set_choice_text(Text());
    if (Coin()) s.set_choice_number(Between(0, 3));
    if (Coin()) s.set_first(Text());
    if (Coin()) s.set_second(Between(0, 9));
    if (Coin()) s.set_snake_case(Text());
    if (Coin()) s.set_minus(Between(-9, 9));
    return s;
  }

 private:
  // The only state of the object. It is seeded once in the constructor and advanced by every draw.
  std::mt19937_64 rng_;
};

// A root condition negated.
bool NegateRoot(Filtering& f) {
  // Flips is_negative on a root that is a string, number or null condition or an operator. For any
  // other root it returns false and changes nothing, and then RunCase skips the negation check.
  switch (f.root_case()) {
    case Filtering::kStringCondition:
      f.mutable_string_condition()->set_is_negative(!f.string_condition().is_negative());
      return true;
    case Filtering::kNumberCondition:
      f.mutable_number_condition()->set_is_negative(!f.number_condition().is_negative());
      return true;
    case Filtering::kNullCondition:
      f.mutable_null_condition()->set_is_negative(!f.null_condition().is_negative());
      return true;
    case Filtering::kOperator:
      f.mutable_operator_()->set_is_negative(!f.operator_().is_negative());
      return true;
    default:
      return false;
  }
}

void RunCase(std::uint64_t seed) {
  Source source(seed);
  Filtering tree = source.Tree();
  const collection_test::Sample sample = source.Sample();
  // One case in ten evaluates against an absent object, by passing nullptr in place of the sample.
  const bool absent = source.Between(0, 9) == 0;
  const collection::Object object = collection::Object::Proto(absent ? nullptr : &sample);

  const collection::FilterResult r = collection::Filter(&tree, object);
  // An evaluation that reports an error must not also pass. The negation check is skipped in this
  // case, because it only applies when the first result is free of errors.
  if (r.error) {
    EXPECT_FALSE(r.passes) << collection::ErrorText(*r.error);
    return;
  }
  // The tree is negated in place and evaluated again against the same object. The result must then
  // be free of errors and have the opposite pass value.
  if (NegateRoot(tree)) {
    const collection::FilterResult negated = collection::Filter(&tree, object);
    EXPECT_FALSE(negated.error);
    EXPECT_NE(negated.passes, r.passes);
  }
}

TEST(FilterFuzz, RandomTreesAndMessages) {
  // Texts that are not UTF-8 are meant: protobuf need not complain about each.
  const google::protobuf::LogSilencer quiet;
  testsupport::RunFuzzCases("filter fuzz", "cases", RunCase);
}

}  // namespace
