// Every registered message type against what Debian's generators make from the same definition.
// The C side is reached only through the introspection tables of
// rosidl_typesupport_introspection_c and the C library's own functions (init, fini, create,
// destroy, __are_equal): values are written into C structs member by member from the tables,
// converted to native records and back, and each record is read member by member beside the
// table of its C struct. The type list is the message registry, so every type that registers
// (requests, responses and action messages too) is checked.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <rosidl_runtime_c/string_functions.h>
#include <rosidl_typesupport_introspection_c/field_types.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native_walk.h"
#include "rosidl/introspection.h"
#include "rosidl/registry.h"

namespace {

using rosidl_samples::CaseOf;
using rosidl_samples::Element;
using rosidl_samples::EmptySequences;
using rosidl_samples::MessageAt;
using rosidl_samples::NativeMember;
using rosidl_samples::NativeMembersOf;
using rosidl_samples::Shape;
using rosidl_samples::StringAt;
using Table = rosidl_typesupport_introspection_c__MessageMembers;
using CMember = rosidl_typesupport_introspection_c__MessageMember;

// ---- the C side, through the introspection tables

const Table* TableOf(const rosidl_message_type_support_t* handle) { return types::MessageMembersOf(handle); }

bool IsFixedArray(const CMember& m) { return m.is_array_ && m.array_size_ > 0 && !m.is_upper_bound_; }
bool IsSequence(const CMember& m) { return m.is_array_ && !IsFixedArray(m); }

// The one member that the C generator gives a structure without fields.
bool IsFieldless(const Table* t) {
  return t->member_count_ == 1 &&
         std::string_view(t->members_[0].name_) == "structure_needs_at_least_one_member";
}

// Whether a struct holds any value at all: a struct whose only fields are single field-less
// structs (`Controller_Result`, one `std_msgs/Empty`) has fields but nothing in them.
bool HoldsValues(const Table* t) {
  if (IsFieldless(t)) return false;
  for (uint32_t i = 0; i < t->member_count_; ++i) {
    const CMember& m = t->members_[i];
    if (m.is_array_ || m.type_id_ != rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE) return true;
    if (HoldsValues(TableOf(m.members_))) return true;
  }
  return false;
}

void* FieldOf(void* c, const CMember& m) { return static_cast<char*>(c) + m.offset_; }
const void* FieldOf(const void* c, const CMember& m) { return static_cast<const char*>(c) + m.offset_; }
size_t CountOf(const CMember& m, const void* field) { return m.is_array_ ? m.size_function(field) : 1; }
const void* ElementAt(const CMember& m, const void* field, size_t i) {
  return m.is_array_ ? m.get_const_function(field, i) : field;
}

Element ElementOfC(uint8_t type_id) {
  switch (type_id) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
      return Element::kFloat;
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
      return Element::kDouble;
    case rosidl_typesupport_introspection_c__ROS_TYPE_LONG_DOUBLE:
      return Element::kLongDouble;
    case rosidl_typesupport_introspection_c__ROS_TYPE_CHAR:
      return Element::kChar;
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      return Element::kBool;
    case rosidl_typesupport_introspection_c__ROS_TYPE_OCTET:
      return Element::kUint8;
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT8:
      return Element::kUint8;
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT8:
      return Element::kInt8;
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT16:
      return Element::kUint16;
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT16:
      return Element::kInt16;
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT32:
      return Element::kUint32;
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT32:
      return Element::kInt32;
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT64:
      return Element::kUint64;
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT64:
      return Element::kInt64;
    case rosidl_typesupport_introspection_c__ROS_TYPE_STRING:
      return Element::kString;
    case rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE:
      return Element::kMessage;
    default:
      ADD_FAILURE() << "unsupported field type " << int(type_id);
      return Element::kMessage;
  }
}

Shape ShapeOfC(const CMember& m) {
  if (!m.is_array_) return Shape::kSingle;
  return IsFixedArray(m) ? Shape::kArray : Shape::kSequence;
}

// Calls `f` with a value of the C type of a bool, char or number element (a C `char` field is a
// `signed char`).
template <typename F>
decltype(auto) WithCType(Element e, F f) {
  switch (e) {
    case Element::kBool:
      return f(bool{});
    case Element::kChar:
      return f(static_cast<signed char>(0));
    case Element::kInt8:
      return f(int8_t{});
    case Element::kUint8:
      return f(uint8_t{});
    case Element::kInt16:
      return f(int16_t{});
    case Element::kUint16:
      return f(uint16_t{});
    case Element::kInt32:
      return f(int32_t{});
    case Element::kUint32:
      return f(uint32_t{});
    case Element::kInt64:
      return f(int64_t{});
    case Element::kUint64:
      return f(uint64_t{});
    case Element::kFloat:
      return f(float{});
    case Element::kDouble:
      return f(double{});
    case Element::kLongDouble:
      return f(static_cast<long double>(0));
    default:
      std::abort();
  }
}

// Bool, char and number elements by value.
long double ReadC(Element e, const void* p) {
  return WithCType(e, [p](auto t) { return static_cast<long double>(*static_cast<const decltype(t)*>(p)); });
}

void WriteC(Element e, void* p, long double v) {
  WithCType(e, [p, v](auto t) { *static_cast<decltype(t)*>(p) = static_cast<decltype(t)>(v); });
}

// The lowest and the largest value of an element.
std::pair<long double, long double> RangeOf(Element e) {
  return WithCType(e, [](auto t) {
    using T = decltype(t);
    return std::pair<long double, long double>(std::numeric_limits<T>::lowest(),
                                               std::numeric_limits<T>::max());
  });
}

bool IsFloating(Element e) {
  return e == Element::kFloat || e == Element::kDouble || e == Element::kLongDouble;
}

// An owner of one C struct made and released through the table's init and fini functions alone.
class CStruct {
 public:
  explicit CStruct(const Table* t) : t_(t), p_(std::calloc(1, t->size_of_)) {
    if (p_ == nullptr) std::abort();
    t_->init_function(p_, ROSIDL_RUNTIME_C_MSG_INIT_ALL);
  }
  ~CStruct() {
    t_->fini_function(p_);
    std::free(p_);
  }
  CStruct(const CStruct&) = delete;
  CStruct& operator=(const CStruct&) = delete;

  void* get() const { return p_; }

 private:
  const Table* t_;
  void* p_;
};

// The C library's `<type>__are_equal`, found by its name (the test exports its symbols).
bool CEqual(const Table* t, const void* a, const void* b) {
  using AreEqual = bool (*)(const void*, const void*);
  const std::string symbol = std::string(t->message_namespace_) + "__" + t->message_name_ + "__are_equal";
  auto fn = reinterpret_cast<AreEqual>(dlsym(RTLD_DEFAULT, symbol.c_str()));
  if (fn == nullptr) {
    ADD_FAILURE() << "no " << symbol;
    return false;
  }
  return fn(a, b);
}

// ---- sample values
//
// Variant 0: largest values, strings with zero bytes inside, empty sequences. Variant 1: lowest
// values, long strings, sequences of one. Variant 2: values that differ from leaf to leaf (empty
// strings and infinities among them), sequences of three. The elements of arrays and sequences
// cycle through the variants, so nested records and sequence elements meet every kind of value.

constexpr size_t kSequenceLengths[] = {0, 1, 3};

long double SampleNumber(Element e, int variant, uint64_t k) {
  const auto [lowest, max] = RangeOf(e);
  if (e == Element::kBool) return variant < 2 ? 1 : k % 2;
  if (variant == 0) return max;
  if (variant == 1) return lowest;
  if (IsFloating(e)) return k % 4 == 3 ? -std::numeric_limits<long double>::infinity() : k + 0.25L;
  return static_cast<long double>(k % 100 + 1);
}

std::string SampleText(int variant, uint64_t k, size_t bound) {
  std::string text;
  if (variant == 0) {
    text = std::string("\0", 1) + char('a' + k % 26) + std::string("\0z", 2);
  } else if (variant == 1) {
    for (int i = 0; i < 8; ++i) text += "long text " + std::to_string(k) + " ";
  } else if (k % 3 != 0) {
    text = "s" + std::to_string(k) + "-mixed";
  }
  if (bound > 0 && text.size() > bound) text.resize(bound);
  return text;
}

void FillC(const Table* t, void* c, int variant, uint64_t& k, bool placeholder);

void FillElementC(const CMember& m, void* p, int variant, uint64_t& k) {
  const Element e = ElementOfC(m.type_id_);
  if (e == Element::kMessage) {
    FillC(TableOf(m.members_), p, variant, k, false);
  } else if (e == Element::kString) {
    const std::string text = SampleText(variant, k++, m.string_upper_bound_);
    if (!rosidl_runtime_c__String__assignn(static_cast<rosidl_runtime_c__String*>(p), text.data(),
                                           text.size())) {
      std::abort();
    }
  } else {
    WriteC(e, p, SampleNumber(e, variant, k++));
  }
}

// Fills every member of a C struct. The placeholder member of a field-less struct is no field:
// conversions leave it alone, so it is written only when asked for, and never in nested structs.
void FillC(const Table* t, void* c, int variant, uint64_t& k, bool placeholder) {
  if (IsFieldless(t) && !placeholder) return;
  for (uint32_t i = 0; i < t->member_count_; ++i) {
    const CMember& m = t->members_[i];
    void* field = FieldOf(c, m);
    if (!m.is_array_) {
      FillElementC(m, field, variant, k);
      continue;
    }
    size_t n = m.array_size_;
    if (IsSequence(m)) {
      n = kSequenceLengths[variant];
      if (m.is_upper_bound_ && n > m.array_size_) n = m.array_size_;
      if (!m.resize_function(field, n)) std::abort();
    }
    for (size_t j = 0; j < n; ++j) FillElementC(m, m.get_function(field, j), (variant + int(j)) % 3, k);
  }
}

// Empties every sequence of a C struct outside sequences (fixed arrays hold elements of every
// variant, so their sequences are not empty in any one variant).
void EmptyCSequences(const Table* t, void* c) {
  for (uint32_t i = 0; i < t->member_count_; ++i) {
    const CMember& m = t->members_[i];
    void* field = FieldOf(c, m);
    if (IsSequence(m)) {
      if (!m.resize_function(field, 0)) std::abort();
    } else if (m.type_id_ == rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE) {
      for (size_t j = 0; j < CountOf(m, field); ++j) {
        EmptyCSequences(TableOf(m.members_), m.is_array_ ? m.get_function(field, j) : field);
      }
    }
  }
}

// ---- walks over a record beside the table of its C struct

// The native member name of a C field: split at underscores, each piece capitalised; `goal_id` of
// an action's wrapper messages is `GoalID`.
std::string NativeName(const Table* t, std::string_view field) {
  static constexpr std::string_view kWrappers[] = {"_FeedbackMessage", "_SendGoal_Request",
                                                   "_GetResult_Request"};
  if (field == "goal_id" && std::string_view(t->message_namespace_).ends_with("__action")) {
    for (auto w : kWrappers) {
      if (std::string_view(t->message_name_).ends_with(w)) return "GoalID";
    }
  }
  std::string out;
  bool upper = true;
  for (char ch : field) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    out += upper && ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return out;
}

void ExpectParity(const Table* t, const void* c, types::Message& native, const std::string& path);

// Name, kind, shape and every value of one member beside the C field of the same index; nested
// records recursively.
void ExpectMemberParity(const Table* t, const CMember& m, const NativeMember& n, const void* c,
                        const std::string& path) {
  const std::string where = path + "." + m.name_;
  const Element e = ElementOfC(m.type_id_);
  EXPECT_EQ(n.name, NativeName(t, m.name_)) << where;
  if (n.element != e || n.shape != ShapeOfC(m)) {
    ADD_FAILURE() << where << ": native member of another type";
    return;
  }
  if (n.shape == Shape::kArray) {
    EXPECT_EQ(n.array_size, m.array_size_) << where;
  }
  const void* field = FieldOf(c, m);
  const size_t count = CountOf(m, field);
  if (n.size(n.address) != count) {
    ADD_FAILURE() << where << ": " << n.size(n.address) << " native elements, " << count << " in C";
    return;
  }
  for (size_t j = 0; j < count; ++j) {
    const void* ce = ElementAt(m, field, j);
    const std::string at = m.is_array_ ? where + "[" + std::to_string(j) + "]" : where;
    if (e == Element::kMessage) {
      types::Message& nested = MessageAt(n, j);
      ASSERT_EQ(TableOf(nested.GetTypeSupport().TypeSupport()), TableOf(m.members_)) << at;
      ExpectParity(TableOf(m.members_), ce, nested, at);
    } else if (e == Element::kString) {
      const auto* s = static_cast<const rosidl_runtime_c__String*>(ce);
      EXPECT_EQ(StringAt(n, j), std::string_view(s->data, s->size)) << at;
    } else {
      EXPECT_EQ(n.read(n.address, j), ReadC(e, ce)) << at;
    }
  }
}

// Every member of a record beside its C struct.
void ExpectParity(const Table* t, const void* c, types::Message& native, const std::string& path) {
  const auto members = NativeMembersOf(native);
  if (IsFieldless(t)) {
    EXPECT_TRUE(members.empty()) << path;
    return;
  }
  ASSERT_EQ(members.size(), t->member_count_) << path;
  for (uint32_t i = 0; i < t->member_count_; ++i) ExpectMemberParity(t, t->members_[i], members[i], c, path);
}

// A record that held `full` and then took `empty`, whose sequences are all empty outside
// sequences: each sequence still holds what `full` gave it, every other value is that of `empty`.
void ExpectSequencesKept(const Table* t, const void* empty, const void* full, types::Message& native,
                         const std::string& path) {
  if (IsFieldless(t)) return;
  const auto members = NativeMembersOf(native);
  ASSERT_EQ(members.size(), t->member_count_) << path;
  for (uint32_t i = 0; i < t->member_count_; ++i) {
    const CMember& m = t->members_[i];
    const NativeMember& n = members[i];
    if (IsSequence(m)) {
      ExpectMemberParity(t, m, n, full, path);
    } else if (m.type_id_ == rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE) {
      ASSERT_EQ(n.size(n.address), CountOf(m, FieldOf(full, m))) << path << "." << m.name_;
      for (size_t j = 0; j < n.size(n.address); ++j) {
        ExpectSequencesKept(TableOf(m.members_), ElementAt(m, FieldOf(empty, m), j),
                            ElementAt(m, FieldOf(full, m), j), MessageAt(n, j), path + "." + m.name_);
      }
    } else {
      ExpectMemberParity(t, m, n, empty, path);
    }
  }
}

// Every buffer of a C struct filled by a conversion has exactly its final size: strings one byte
// more for the terminator, sequences as many elements as they hold, empty ones no block at all.
void ExpectExactBuffers(const Table* t, const void* c, const std::string& path) {
  for (uint32_t i = 0; i < t->member_count_; ++i) {
    const CMember& m = t->members_[i];
    const void* field = FieldOf(c, m);
    const std::string where = path + "." + m.name_;
    if (IsSequence(m)) {
      struct Seq {
        const void* data;
        size_t size;
        size_t capacity;
      };
      const auto* seq = static_cast<const Seq*>(field);
      EXPECT_EQ(seq->capacity, seq->size) << where;
      if (seq->size == 0) {
        EXPECT_EQ(seq->data, nullptr) << where;
      }
    }
    const size_t count = CountOf(m, field);
    for (size_t j = 0; j < count; ++j) {
      const void* ce = ElementAt(m, field, j);
      if (m.type_id_ == rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE) {
        ExpectExactBuffers(TableOf(m.members_), ce, where);
      } else if (m.type_id_ == rosidl_typesupport_introspection_c__ROS_TYPE_STRING) {
        const auto* s = static_cast<const rosidl_runtime_c__String*>(ce);
        ASSERT_NE(s->data, nullptr) << where;
        EXPECT_EQ(s->capacity, s->size + 1) << where;
        EXPECT_EQ(s->data[s->size], '\0') << where;
      }
    }
  }
}

// Changes every value in place: each number and flag, each text, every element of every array and
// sequence, recursively; and makes every sequence one element longer.
void ChangeEverything(types::Message& msg) {
  for (const auto& n : NativeMembersOf(msg)) {
    const size_t count = n.size(n.address);
    for (size_t j = 0; j < count; ++j) {
      if (n.element == Element::kMessage) {
        ChangeEverything(MessageAt(n, j));
      } else if (n.element == Element::kString) {
        StringAt(n, j) += '~';
      } else {
        const long double v = n.read(n.address, j);
        const long double max = RangeOf(n.element).second;
        long double changed = v == max ? v - 1 : v + 1;
        if (n.element == Element::kBool) changed = v == 0 ? 1 : 0;
        if (IsFloating(n.element)) changed = v == 0 ? 1 : -v;
        n.write(n.address, j, changed);
      }
    }
    if (n.shape == Shape::kSequence) n.resize(n.address, count + 1);
  }
}

// ---- the type list: every message type in the registry

std::unique_ptr<CStruct> Filled(const Table* t, int variant, bool placeholder = false) {
  auto c = std::make_unique<CStruct>(t);
  uint64_t k = 0;
  FillC(t, c->get(), variant, k, placeholder);
  return c;
}

struct TypeUnderTest {
  std::string key;  // "<package>/<kind>/<Name>"
  const types::MessageTypeSupport* ts;
  const Table* table;

  bool fieldless() const { return IsFieldless(table); }

  // A record converted from `c` into a new record whose sequences are all empty.
  std::unique_ptr<types::Message> FromC(const CStruct& c) const {
    auto msg = ts->New();
    EmptySequences(*msg);
    ts->AsNativeStruct(*msg, c.get());
    return msg;
  }
};

// The checks run over every type in one process each: a process per type and check would cost
// more than the checks themselves. Failures name the type.
class CParity : public testing::Test {
 protected:
  static void SetUpTestSuite() { rosidl_samples::RegisterEverything(); }

  template <typename Check>
  static void ForEachType(Check check) {
    size_t count = 0;
    for (const auto& key : types::MessageTypeRegistry().Keys()) {
      if (std::count(key.begin(), key.end(), '/') != 2) continue;
      SCOPED_TRACE(key);
      const TypeUnderTest t{key, types::MessageTypeRegistry().Find(key),
                            TableOf(types::MessageTypeRegistry().Find(key)->TypeSupport())};
      ASSERT_NE(t.table, nullptr);
      ASSERT_NE(CaseOf(*t.ts), nullptr) << "no samples";
      check(t);
      ++count;
    }
    EXPECT_GT(count, 0u);
  }
};

TEST_F(CParity, EveryTypeHasTheTableOfItsName) {
  ForEachType([](const TypeUnderTest& t) {
    std::string c_namespace = t.key.substr(0, t.key.rfind('/'));
    c_namespace.replace(c_namespace.find('/'), 1, "__");
    EXPECT_EQ(c_namespace, t.table->message_namespace_);
    EXPECT_EQ(t.key.substr(t.key.rfind('/') + 1), t.table->message_name_);
    EXPECT_EQ(t.ts->Name(), t.key);
  });
}

TEST_F(CParity, DefaultsAreThoseOfTheCCreateFunction) {
  ForEachType([](const TypeUnderTest& t) {
    const CStruct initialised(t.table);
    void* created = t.ts->PrepareMemory();
    EXPECT_TRUE(CEqual(t.table, created, initialised.get()));
    t.ts->ReleaseMemory(created);

    auto fresh = t.ts->New();
    ExpectParity(t.table, initialised.get(), *fresh, "New()");
    CStruct converted(t.table);
    t.ts->AsCStruct(converted.get(), *fresh);
    EXPECT_TRUE(CEqual(t.table, converted.get(), initialised.get()));

    for (int v = 0; v < 3; ++v) {
      auto msg = t.FromC(*Filled(t.table, v));
      msg->SetDefaults();
      ExpectParity(t.table, initialised.get(), *msg, "SetDefaults() after variant " + std::to_string(v));
    }
  });
}

TEST_F(CParity, CToNativeToCKeepsEveryValue) {
  ForEachType([](const TypeUnderTest& t) {
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(testing::Message() << "variant " << v);
      const auto source = Filled(t.table, v);
      const auto msg = t.FromC(*source);
      ExpectParity(t.table, source->get(), *msg, "native");

      if (t.fieldless()) {
        // Nothing is converted, not even the placeholder.
        const auto back = Filled(t.table, v, true);
        t.ts->AsCStruct(back->get(), *msg);
        EXPECT_TRUE(CEqual(t.table, back->get(), Filled(t.table, v, true)->get()));
        continue;
      }
      // Into a struct that already holds converted buffers, which the conversion replaces.
      CStruct back(t.table);
      t.ts->AsCStruct(back.get(), *t.ts->New());
      t.ts->AsCStruct(back.get(), *msg);
      EXPECT_TRUE(CEqual(t.table, back.get(), source->get()));
      ExpectExactBuffers(t.table, back.get(), "C");
    }
  });
}

// A C sequence of size 0 leaves the native sequence as it was, at every depth, sequences of
// messages and of texts included; everything else is overwritten.
TEST_F(CParity, AnEmptyCSequenceLeavesTheNativeOneInPlace) {
  ForEachType([](const TypeUnderTest& t) {
    const auto full = Filled(t.table, 2);
    const auto empty = Filled(t.table, 0);
    EmptyCSequences(t.table, empty->get());
    const auto msg = t.FromC(*full);
    t.ts->AsNativeStruct(*msg, empty->get());
    ExpectSequencesKept(t.table, empty->get(), full->get(), *msg, "native");
  });
}

TEST_F(CParity, ACloneSharesNothingWithItsSource) {
  ForEachType([](const TypeUnderTest& t) {
    const auto source = Filled(t.table, 2);
    const auto original = t.FromC(*source);
    auto clone = original->CloneMsg();
    ASSERT_EQ(&clone->GetTypeSupport(), t.ts);
    ExpectParity(t.table, source->get(), *clone, "clone");

    ChangeEverything(*clone);
    ExpectParity(t.table, source->get(), *original, "source after its clone changed");
    if (HoldsValues(t.table)) {
      CStruct changed(t.table);
      t.ts->AsCStruct(changed.get(), *clone);
      EXPECT_FALSE(CEqual(t.table, changed.get(), source->get()));
    }
  });
}

}  // namespace
