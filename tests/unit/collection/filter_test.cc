/*
 * Checks collection::Filter, which evaluates a Filtering tree against an Object. The tree holds
 * string, number, null and list conditions on field paths, joined by AND/OR operators. The Object
 * wraps either a protobuf message or a plain struct described by a FieldTable, whose member
 * annotations name the fields. Most cases parse a text-format tree, evaluate it, and compare both
 * the passes flag and the rendered error, where an empty error means none. Further tests cover the
 * typed error variants, Matcher objects, the SetRoot/SetLeft/SetRight setters, and the depth
 * limit.
 */
#include "collection/filter.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collection_sample.pb.h"

namespace {

using collection::FilterResult;
using collection::Object;
using infoblox::api::Filtering;

// A parse failure is recorded as a test failure that names the offending text. The tree is still
// returned, so the remaining checks in that case also run.
Filtering Tree(const std::string& text) {
  Filtering f;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &f)) << text;
  return f;
}

// An empty string means no error, which is how the case tables write a successful evaluation.
std::string ErrorOf(const FilterResult& r) { return r.error ? collection::ErrorText(*r.error) : ""; }

// Each value serves particular cases. big is the uint64 maximum, to test conversion to double, and
// weight is NaN, so every comparison on it fails. ratio is a float 0.1, which is not equal to the
// double 0.1. snake_case holds a non-ASCII upper-case word for IEQ, and minus is negative for LT.
collection_test::Sample FullSample() {
  collection_test::Sample s;
  s.set_name("abc");
  s.set_blob("abc");
  s.set_count(1);
  s.set_big(std::numeric_limits<std::uint64_t>::max());
  s.set_ratio(0.1f);
  s.set_weight(std::nan(""));
  s.set_colour(collection_test::RED);
  s.set_active(true);
  s.mutable_inner();  // present and empty
  // With rank set, a null_condition on it fails without error. Against the bare sample, a
  // number_condition on it reports a type mismatch, as for a missing field.
  s.set_rank(5);
  s.add_tags("abc");
  (*s.mutable_labels())["k"] = "v";
  s.set_choice_text("abc");
  s.set_first("B");
  s.set_second(7);
  s.set_snake_case("ÄRGER");
  s.set_minus(-3);
  return s;
}

// Chooses what a case runs against: the full sample, a default sample whose fields are all unset,
// or a null message pointer.
enum class Subject { kFull, kBare, kAbsent };

struct Case {
  std::string tree;
  Subject subject;
  bool passes;
  std::string error;  // empty: none
};

// Every node kind, the lookup rules and the failures, over a generated message with an optional
// scalar, a nested message, a list, a map and a oneof.
TEST(Filter, OverProtobufMessages) {
  // Worked results: 'ab' GT 'abc' and 'abb' LE 'abc' follow byte order. MATCH searches without
  // anchoring, so 'b' is found but '^b' is not. NaN fails GE 0, and negation turns that into true.
  // AND stops when its left side fails, so a bad right node is never reached. A passing left side
  // exposes the right node's error, and negation flips results but never errors. In the last
  // operator case, the bare sample fails the inner AND, while count 0 is in [0], so the OR passes.
  const Case cases[] = {
      // The root.
      {"", Subject::kFull, false, "<nil> type does not implement FilteringExpression"},
      {"normal_condition { field_path: 'name' value: 'abc' }", Subject::kFull, false,
       "infoblox.api.Filtering.normal_condition type does not implement FilteringExpression"},
      {"normal_array_condition { field_path: 'name' }", Subject::kFull, false,
       "infoblox.api.Filtering.normal_array_condition type does not implement FilteringExpression"},
      // Text conditions: byte order, search, Unicode lower case, negation.
      {"string_condition { field_path: 'name' value: 'abc' }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'name' value: 'Abc' }", Subject::kFull, false, ""},
      {"string_condition { field_path: 'name' value: 'Abc' type: IEQ }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'snake_case' value: 'ärger' type: IEQ }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'snake_case' value: 'ÄRGER' type: EQ is_negative: true }",
       Subject::kFull, false, ""},
      {"string_condition { field_path: 'name' value: 'ab' type: GT }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'name' value: 'abc' type: GE }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'name' value: 'abb' type: LE }", Subject::kFull, false, ""},
      {"string_condition { field_path: 'first' value: 'b' type: LT }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'name' value: 'b' type: MATCH }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'name' value: '^b' type: MATCH }", Subject::kFull, false, ""},
      {"string_condition { field_path: 'name' value: '(' type: MATCH }", Subject::kFull, false,
       "missing ): ("},
      {"string_condition { field_path: 'name' type: 7 }", Subject::kFull, false,
       "7 is not supported for string type"},
      {"string_condition { field_path: 'count' type: 9 }", Subject::kFull, false,
       "count is not a string type"},
      {"string_condition { field_path: 'blob' value: 'abc' }", Subject::kFull, false,
       "blob is not a string type"},
      {"string_condition { field_path: 'nickname' }", Subject::kFull, false, "nickname is not a string type"},
      // Lookup: JSON names, declaration order, oneofs, exact case, only the first path element.
      {"string_condition { field_path: 'snakeCase' value: 'ÄRGER' }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'second' value: 'B' }", Subject::kFull, true, ""},
      {"string_condition { field_path: 'choice_text' value: 'abc' }", Subject::kFull, false,
       "choice_text is not a string type"},
      {"string_condition { field_path: 'choice' value: 'abc' }", Subject::kFull, false,
       "choice is not a string type"},
      {"string_condition { field_path: 'Name' value: 'abc' }", Subject::kFull, false,
       "Name is not a string type"},
      {"string_condition { field_path: ['name', 'code'] value: 'abc' }", Subject::kFull, true, ""},
      {"string_condition { field_path: ['count', 'x'] }", Subject::kFull, false,
       "count.x is not a string type"},
      // Numbers of every kind, converted to double.
      {"number_condition { field_path: 'count' value: 1 }", Subject::kFull, true, ""},
      {"number_condition { field_path: 'colour' value: 1 }", Subject::kFull, true, ""},
      {"number_condition { field_path: 'big' value: 1.8446744073709552e19 }", Subject::kFull, true, ""},
      {"number_condition { field_path: 'ratio' value: 0.1 }", Subject::kFull, false, ""},
      {"number_condition { field_path: 'ratio' value: 0.1 type: GT }", Subject::kFull, true, ""},
      {"number_condition { field_path: 'minus' value: 0 type: LT }", Subject::kFull, true, ""},
      {"number_condition { field_path: 'rank' value: 5 type: LE }", Subject::kFull, true, ""},
      {"number_condition { field_path: 'weight' value: 0 type: GE }", Subject::kFull, false, ""},
      {"number_condition { field_path: 'weight' value: 0 type: GE is_negative: true }", Subject::kFull, true,
       ""},
      {"number_condition { field_path: 'active' value: 1 }", Subject::kFull, false,
       "active is not a number type"},
      {"number_condition { field_path: 'inner' }", Subject::kFull, false, "inner is not a number type"},
      {"number_condition { field_path: 'tags' }", Subject::kFull, false, "tags is not a number type"},
      {"number_condition { field_path: 'rank' }", Subject::kBare, false, "rank is not a number type"},
      {"number_condition { field_path: 'count' type: 5 }", Subject::kFull, false,
       "5 is not supported for number type"},
      // Null: only references that may be absent.
      {"null_condition { field_path: 'inner' }", Subject::kBare, true, ""},
      {"null_condition { field_path: 'inner' }", Subject::kFull, false, ""},
      {"null_condition { field_path: 'inner' is_negative: true }", Subject::kFull, true, ""},
      {"null_condition { field_path: 'nickname' }", Subject::kFull, true, ""},
      {"null_condition { field_path: 'rank' }", Subject::kFull, false, ""},
      {"null_condition { field_path: 'name' }", Subject::kFull, false, "name is not a nullable type"},
      {"null_condition { field_path: 'tags' }", Subject::kFull, false, "tags is not a nullable type"},
      {"null_condition { field_path: 'choice' }", Subject::kFull, false, "choice is not a nullable type"},
      {"null_condition { field_path: 'nope' }", Subject::kFull, false, "nope is not a nullable type"},
      // Lists of values.
      {"string_array_condition { field_path: 'name' values: ['x', 'abc'] }", Subject::kFull, true, ""},
      {"string_array_condition { field_path: 'name' }", Subject::kFull, false, ""},
      {"string_array_condition { field_path: 'name' is_negative: true }", Subject::kFull, true, ""},
      {"string_array_condition { field_path: 'tags' values: 'abc' }", Subject::kFull, false,
       "tags is not a string type"},
      {"string_array_condition { field_path: 'name' type: 1 }", Subject::kFull, false,
       "1 is not supported for []string type"},
      {"string_array_condition { field_path: 'count' type: 1 }", Subject::kFull, false,
       "count is not a string type"},
      {"number_array_condition { field_path: 'count' values: [2, 1] }", Subject::kFull, true, ""},
      {"number_array_condition { field_path: 'weight' values: [nan, 0] }", Subject::kFull, false, ""},
      {"number_array_condition { field_path: 'count' type: 1 }", Subject::kFull, false,
       "1 is not supported for number type"},
      {"number_array_condition { field_path: 'name' type: 1 }", Subject::kFull, false,
       "name is not a number type"},
      // Logical operators: short-circuit, negation of results but not of errors.
      {"operator { left_string_condition { field_path: 'name' value: 'x' } right_normal_condition {} }",
       Subject::kFull, false, ""},
      {"operator { left_string_condition { field_path: 'name' value: 'x' } right_normal_condition {} "
       "is_negative: true }",
       Subject::kFull, true, ""},
      {"operator { left_string_condition { field_path: 'name' value: 'abc' } right_normal_condition {} }",
       Subject::kFull, false,
       "infoblox.api.LogicalOperator.right_normal_condition type does not implement FilteringExpression"},
      {"operator { left_string_condition { field_path: 'name' value: 'abc' } }", Subject::kFull, false,
       "<nil> type does not implement FilteringExpression"},
      {"operator { type: OR left_null_condition { field_path: 'inner' is_negative: true } is_negative: true "
       "}",
       Subject::kFull, false, ""},
      {"operator { type: OR left_null_condition { field_path: 'inner' } "
       "right_number_condition { field_path: 'count' value: 1 } is_negative: true }",
       Subject::kFull, false, ""},
      {"operator { type: 5 left_null_condition { field_path: 'inner' } "
       "right_number_condition { field_path: 'count' value: 1 } }",
       Subject::kFull, true, ""},
      {"operator { left_normal_condition {} right_string_condition { field_path: 'name' } }", Subject::kFull,
       false,
       "infoblox.api.LogicalOperator.left_normal_condition type does not implement FilteringExpression"},
      {"operator { right_string_condition { field_path: 'name' } }", Subject::kFull, false,
       "<nil> type does not implement FilteringExpression"},
      {"operator { left_number_condition { field_path: 'name' } right_normal_array_condition {} }",
       Subject::kFull, false, "name is not a number type"},
      {"operator { type: OR left_operator { left_null_condition { field_path: 'inner' } "
       "right_string_condition { field_path: 'name' value: 'abc' } } "
       "right_number_array_condition { field_path: 'count' values: 0 } }",
       Subject::kBare, true, ""},
      // The evaluator is fed by peers: an empty path and an absent object fail like a missing field.
      {"string_condition { value: 'abc' }", Subject::kFull, false, " is not a string type"},
      {"number_condition { }", Subject::kFull, false, " is not a number type"},
      {"null_condition { }", Subject::kFull, false, " is not a nullable type"},
      {"string_array_condition { }", Subject::kFull, false, " is not a string type"},
      {"number_array_condition { }", Subject::kFull, false, " is not a number type"},
      {"string_condition { field_path: 'name' value: 'abc' }", Subject::kAbsent, false,
       "name is not a string type"},
      {"null_condition { field_path: 'inner' }", Subject::kAbsent, false, "inner is not a nullable type"},
      {"operator { left_number_condition { field_path: 'count' } }", Subject::kAbsent, false,
       "count is not a number type"},
  };
  // The bare sample has every scalar at its default and no nested message, so the same paths can
  // be tested present and absent.
  const collection_test::Sample full = FullSample();
  const collection_test::Sample bare;
  for (const auto& c : cases) {
    const Filtering tree = Tree(c.tree);
    const google::protobuf::Message* object = c.subject == Subject::kFull   ? &full
                                              : c.subject == Subject::kBare ? &bare
                                                                            : nullptr;
    // Object::Proto wraps the message pointer as given, so the kAbsent cases hand Filter a null
    // message.
    const FilterResult r = collection::Filter(&tree, Object::Proto(object));
    EXPECT_EQ(r.passes, c.passes) << c.tree;
    EXPECT_EQ(ErrorOf(r), c.error) << c.tree;
  }
}

// Kind's underlying type is int16 and kArm is 3. The number_condition on Kind with value 3 passes,
// so a scoped enumeration counts as a number.
enum class Kind : std::int16_t { kArm = 3 };

// The defaults are the values the plain-record cases test. deleted_at is an empty optional and
// score a null shared_ptr, so both count as absent. note and level are present behind a reference.
struct DeviceORM {
  std::uint64_t id = 42;
  std::string device_id = "dev-1";
  std::string status = "ok";
  std::string secret = "s";
  std::string model = "M1";
  Kind kind = Kind::kArm;
  bool enabled = true;
  float ratio = 0.5f;
  std::optional<std::chrono::system_clock::time_point> deleted_at;
  std::unique_ptr<std::string> note = std::make_unique<std::string>("hello");
  std::shared_ptr<double> score;
  std::optional<std::int32_t> level = 7;
  std::vector<std::string> tags = {"ok"};
};

// Each Add names a member and may give it an annotation. The part before the comma becomes the
// field name, so device_id is found but DeviceId is not. ",omitempty" leaves Secret reachable by
// the empty path. Model and Kind have no annotation, so they keep their declared names.
const collection::FieldTable<DeviceORM>& DeviceFields() {
  // The static table is built once, on first call. Every case borrows it by reference, so it must
  // outlive each Object built from it.
  static const auto table = collection::FieldTable<DeviceORM>()
                                .Add("Id", &DeviceORM::id, "id")
                                .Add("DeviceId", &DeviceORM::device_id, "device_id,omitempty")
                                .Add("Status", &DeviceORM::status, "status")
                                .Add("Secret", &DeviceORM::secret, ",omitempty")
                                .Add("Model", &DeviceORM::model)
                                .Add("Kind", &DeviceORM::kind)
                                .Add("Enabled", &DeviceORM::enabled, "enabled")
                                .Add("Ratio", &DeviceORM::ratio, "ratio")
                                .Add("DeletedAt", &DeviceORM::deleted_at, "deleted_at")
                                .Add("Note", &DeviceORM::note, "note")
                                .Add("Score", &DeviceORM::score, "score")
                                .Add("Level", &DeviceORM::level, "level")
                                .Add("Tags", &DeviceORM::tags, "tags");
  return table;
}

// The same rules over a plain record described by its field table: JSON annotations before
// declared names, references followed, the class of each member type.
TEST(Filter, OverPlainRecords) {
  struct PlainCase {
    std::string tree;
    bool passes;
    std::string error;
  };
  // Only the first path element is looked up: ['status', 'code'] reads status. The uint64 id, the
  // float ratio and the optional level all compare as numbers, while the bool enabled does not.
  // The unique_ptr note is followed to its string. The vector tags is neither a string nor
  // nullable, and id is not nullable.
  const PlainCase cases[] = {
      {"string_condition { field_path: 'device_id' value: 'dev-1' }", true, ""},
      {"string_condition { field_path: 'DeviceId' value: 'dev-1' }", false, "DeviceId is not a string type"},
      {"string_condition { field_path: ['status', 'code'] value: 'ok' }", true, ""},
      {"number_condition { field_path: ['status', 'code'] }", false, "status.code is not a number type"},
      {"string_condition { field_path: '' value: 's' }", true, ""},
      {"string_condition { field_path: 'Model' value: 'M1' }", true, ""},
      {"number_condition { field_path: 'Kind' value: 3 }", true, ""},
      {"number_array_condition { field_path: 'id' values: [41, 42] }", true, ""},
      {"number_condition { field_path: 'ratio' value: 0.5 }", true, ""},
      {"number_condition { field_path: 'enabled' value: 1 }", false, "enabled is not a number type"},
      {"null_condition { field_path: 'deleted_at' }", true, ""},
      {"null_condition { field_path: 'note' }", false, ""},
      {"string_condition { field_path: 'note' value: 'HELLO' type: IEQ }", true, ""},
      {"null_condition { field_path: 'score' }", true, ""},
      {"number_condition { field_path: 'score' }", false, "score is not a number type"},
      {"number_condition { field_path: 'level' value: 7 type: GE }", true, ""},
      {"string_array_condition { field_path: 'tags' values: 'ok' }", false, "tags is not a string type"},
      {"null_condition { field_path: 'id' }", false, "id is not a nullable type"},
      {"string_condition { }", false, " is not a string type"},
  };
  const DeviceORM device;
  for (const auto& c : cases) {
    const Filtering tree = Tree(c.tree);
    const FilterResult r = collection::Filter(&tree, Object::Plain(&device, DeviceFields()));
    EXPECT_EQ(r.passes, c.passes) << c.tree;
    EXPECT_EQ(ErrorOf(r), c.error) << c.tree;
  }
  const Filtering tree = Tree("string_condition { field_path: 'status' value: 'ok' }");
  // The explicit template argument gives the null pointer its record type. A missing record then
  // reports the same error as a missing field.
  const FilterResult absent = collection::Filter(&tree, Object::Plain<DeviceORM>(nullptr, DeviceFields()));
  EXPECT_EQ(ErrorOf(absent), "status is not a string type");
}

// Errors are variants holding their parts. A mismatch keeps the requested type and the whole path,
// which ErrorText joins with dots, as in "count.x is not a string type". An unsupported operator
// keeps the node's type name and the numeric operator value as text.
TEST(Filter, ErrorsCarryTheirParts) {
  const collection_test::Sample sample = FullSample();
  const Filtering mismatch = Tree("number_condition { field_path: ['name', 'x'] }");
  const FilterResult r1 = collection::Filter(&mismatch, Object::Proto(&sample));
  ASSERT_TRUE(r1.error);
  const auto* m = std::get_if<collection::TypeMismatchError>(&*r1.error);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ReqType, "number");
  EXPECT_EQ(m->FieldPath, (std::vector<std::string>{"name", "x"}));

  const Filtering unsupported = Tree("string_array_condition { field_path: 'name' type: 3 }");
  const FilterResult r2 = collection::Filter(&unsupported, Object::Proto(&sample));
  ASSERT_TRUE(r2.error);
  const auto* u = std::get_if<collection::UnsupportedOperatorError>(&*r2.error);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Type, "[]string");
  EXPECT_EQ(u->Op, "3");
}

// An object that judges filters itself; its answer is handed on as it is.
struct Judging : collection::Matcher {
  // This is mutable because Match is const, so the test can still count the calls.
  mutable int calls = 0;
  FilterResult Match(const Filtering&) const override {
    ++calls;
    return {true, collection::TextError{"judged"}};
  }
};

TEST(Filter, MatcherJudgesEveryPresentFilter) {
  const collection::FieldTable<Judging> no_fields;
  const Judging judging;
  const Object object = Object::Plain(&judging, no_fields);

  // With a null tree, Filter passes without error and never calls the matcher.
  const FilterResult absent = collection::Filter(nullptr, object);
  EXPECT_TRUE(absent.passes);
  EXPECT_FALSE(absent.error);
  EXPECT_EQ(judging.calls, 0);

  // A tree with no root still reaches Match. For a matcher, the answer therefore comes before the
  // root check that would otherwise give the "<nil> type does not implement FilteringExpression"
  // error.
  const Filtering unset;
  const FilterResult r = collection::Filter(&unset, object);
  EXPECT_TRUE(r.passes);
  EXPECT_EQ(ErrorOf(r), "judged");
  EXPECT_EQ(judging.calls, 1);

  // A null tree passes even against a null message.
  EXPECT_TRUE(collection::Filter(nullptr, Object::Proto(nullptr)).passes);
}

// Each placed node is compared by address, so the tree holds the node that was passed in. Refused
// nodes are held in unique_ptr, because a refused setter leaves them outside the tree.
TEST(Filter, SettersPlaceTheNodeItselfAndRefuseOtherKinds) {
  Filtering filtering;
  auto* op = new infoblox::api::LogicalOperator;
  ASSERT_TRUE(collection::SetRoot(filtering, op).ok());
  EXPECT_EQ(&filtering.operator_(), op);

  auto* left = new infoblox::api::NullCondition;
  left->add_field_path("inner");
  ASSERT_TRUE(collection::SetLeft(*op, left).ok());
  EXPECT_EQ(&op->left_null_condition(), left);
  auto* right = new infoblox::api::NumberArrayCondition;
  right->add_field_path("count");
  ASSERT_TRUE(collection::SetRight(*op, right).ok());
  EXPECT_EQ(&op->right_number_array_condition(), right);

  auto normal = std::make_unique<infoblox::api::NormalCondition>();
  // Refusal names the slot and the full type name, and leaves the node already in that slot in
  // place.
  const core::Status refused = collection::SetLeft(*op, normal.get());
  EXPECT_EQ(refused.message(), "Filtering.Left cannot be assigned to type infoblox.api.NormalCondition");
  EXPECT_EQ(&op->left_null_condition(), left);
  auto other = std::make_unique<Filtering>();
  EXPECT_EQ(collection::SetRight(*op, other.get()).message(),
            "Filtering.Right cannot be assigned to type infoblox.api.Filtering");
  EXPECT_EQ(collection::SetRoot(filtering, normal.get()).message(),
            "Filtering.Root cannot be assigned to type infoblox.api.NormalCondition");
  EXPECT_EQ(&filtering.operator_(), op);

  // Changes to a placed node are changes to the tree.
  const collection_test::Sample bare;
  // Against the bare sample, inner is absent and count 0 is in [0], so the AND passes. Negating
  // the left condition then makes it fail, showing the tree reads the placed nodes.
  right->add_values(0);
  EXPECT_TRUE(collection::Filter(&filtering, Object::Proto(&bare)).passes);
  left->set_is_negative(true);
  EXPECT_FALSE(collection::Filter(&filtering, Object::Proto(&bare)).passes);

  // Passing nullptr clears the slot, so the oneof reports its NOT_SET case.
  ASSERT_TRUE(collection::SetRight(*op, nullptr).ok());
  EXPECT_EQ(op->right_case(), infoblox::api::LogicalOperator::RIGHT_NOT_SET);
  ASSERT_TRUE(collection::SetRoot(filtering, nullptr).ok());
  EXPECT_EQ(filtering.root_case(), Filtering::ROOT_NOT_SET);
}

// A chain of `operators` OR nodes, each holding the next as its left operand, the last one a
// condition that the full sample passes. Built in code, so as deep as asked. Taken apart from the top
// on destruction: protobuf's own destructors recurse once per level.
class Chain {
 public:
  // Built from the bottom up: each new OR takes the previous node as its left operand, and its
  // right stays unset. Since the condition passes, every OR stops at its left side.
  explicit Chain(int operators) {
    auto* condition = new infoblox::api::StringCondition;
    condition->add_field_path("name");
    condition->set_value("abc");
    google::protobuf::Message* node = condition;
    for (int i = 0; i < operators; ++i) {
      auto* op = new infoblox::api::LogicalOperator;
      op->set_type(infoblox::api::LogicalOperator::OR);
      EXPECT_TRUE(collection::SetLeft(*op, node).ok());
      node = op;
    }
    EXPECT_TRUE(collection::SetRoot(tree_, node).ok());
  }
  // Each level's left operator is released before its node is deleted, so no delete frees more
  // than one operator. The string condition is freed with the last operator, which has no left
  // operator to release.
  ~Chain() {
    for (auto* op = tree_.release_operator_(); op != nullptr;) {
      auto* next = op->has_left_operator() ? op->release_left_operator() : nullptr;
      delete op;
      op = next;
    }
  }
  const Filtering& tree() const { return tree_; }

 private:
  Filtering tree_;
};

// Evaluation recurses once per level: a tree deeper than the limit fails with an error instead of
// overflowing the stack. The deepest tree that protobuf still decodes is within the limit.
TEST(Filter, TreesDeeperThanTheLimitFailInsteadOfCrashing) {
  const collection_test::Sample sample = FullSample();
  const Object object = Object::Proto(&sample);
  const std::string too_deep = "filter tree is deeper than 100 levels";
  struct DepthCase {
    int operators;  // the condition nests one level below the last operator
    bool decodes;   // protobuf's parser accepts the encoded tree
  };
  // Zero operators leave a depth of 1. 99 operators give 100 levels and 100 give 101, which lies
  // on either side of the limit.
  const DepthCase cases[] = {{0, true}, {99, true}, {100, false}, {100000, false}};
  for (const auto& c : cases) {
    const Chain chain(c.operators);
    const FilterResult r = collection::Filter(&chain.tree(), object);
    // The condition counts as a level, so 99 operators give 99 + 1 = 100, which fits a limit of
    // 100.
    const bool fits = c.operators + 1 <= collection::kMaxFilterDepth;
    EXPECT_EQ(r.passes, fits) << c.operators;
    EXPECT_EQ(ErrorOf(r), fits ? "" : too_deep) << c.operators;
    // Starting from the top operator instead of the Filtering wrapper gives the same answer, so
    // the wrapper adds no level.
    if (c.operators > 0) {
      EXPECT_EQ(ErrorOf(collection::Filter(chain.tree().operator_(), object)), fits ? "" : too_deep);
    }
    // The encode-and-decode round trip is checked only for chains no deeper than the limit.
    if (c.operators <= collection::kMaxFilterDepth) {
      Filtering decoded;
      EXPECT_EQ(decoded.ParseFromString(chain.tree().SerializeAsString()), c.decodes) << c.operators;
    }
  }
}

}  // namespace
