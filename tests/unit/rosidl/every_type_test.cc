// Properties that every generated message type must have, checked against the C library that
// Debian's generators make from the same definitions: its create function gives the defaults and
// its __are_equal functions judge the C side.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "all_cases.h"
#include "native_walk.h"
#include "rosidl/c_message.h"
#include "rosidl/introspection.h"
#include "rosidl/registry.h"

namespace {

using rosidl_samples::TypeCase;
using types::CMessage;

// The field names, types and shapes of a C struct, nested structs spelled out: two types with the
// same layout have the same definition under different names.
std::string LayoutOf(const rosidl_typesupport_introspection_c__MessageMembers* t) {
  std::string out = "{";
  for (uint32_t i = 0; i < t->member_count_; ++i) {
    const auto& m = t->members_[i];
    out += std::string(m.name_) + ":" + std::to_string(m.type_id_);
    if (m.is_array_) out += "[" + std::to_string(m.array_size_) + (m.is_upper_bound_ ? "<]" : "]");
    if (m.string_upper_bound_ > 0) out += "<=" + std::to_string(m.string_upper_bound_);
    if (m.members_ != nullptr) out += LayoutOf(types::MessageMembersOf(m.members_));
    out += ";";
  }
  return out + "}";
}

// Each check runs over every type in one process: a process per type and check would cost more
// than the checks themselves. Failures name the type.
class EveryType : public testing::Test {
 protected:
  static void SetUpTestSuite() { rosidl_samples::RegisterEverything(); }

  // Runs `check` once for each message type of every package, with tc() that type.
  template <typename Check>
  void ForEachType(Check check) {
    const auto cases = rosidl_samples::AllMessageCases();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      tc_ = &c;
      check();
    }
    tc_ = nullptr;
  }

  const TypeCase& tc() const { return *tc_; }
  const types::MessageTypeSupport& ts() const { return *tc_->ts; }

  std::unique_ptr<types::Message> Filled(int variant) const {
    auto msg = ts().New();
    tc().fill_native(*msg, variant);
    return msg;
  }
  CMessage FilledC(int variant) const {
    CMessage c(ts());
    tc().fill_c(c.get(), variant);
    return c;
  }
  // A target for conversions from C whose sequences are all empty: a C size of 0 leaves a
  // native sequence as it was, and a default may fill one (float64[] x [0.5, 1.5]).
  std::unique_ptr<types::Message> Target() const {
    auto msg = Filled(0);
    rosidl_samples::EmptySequences(*msg);
    return msg;
  }

  bool CEqual(const CMessage& a, const CMessage& b) const { return tc().c_equal(a.get(), b.get()); }
  bool NativeEqual(const types::Message& a, const types::Message& b) const { return tc().native_equal(a, b); }

 private:
  const TypeCase* tc_ = nullptr;
};

TEST_F(EveryType, DefaultsAreThoseOfTheCCreateFunction) {
  ForEachType([&] {
    const auto fresh = ts().New();
    CMessage created(ts());
    CMessage converted(ts());
    converted.From(*fresh);
    EXPECT_TRUE(CEqual(created, converted));

    auto from_c = ts().New();
    created.To(*from_c);
    EXPECT_TRUE(NativeEqual(*from_c, *fresh));

    // SetDefaults on a filled message gives what New gives.
    for (int v = 0; v < 3; ++v) {
      auto msg = Filled(v);
      msg->SetDefaults();
      EXPECT_TRUE(NativeEqual(*msg, *fresh)) << "variant " << v;
    }
  });
}

TEST_F(EveryType, NativeToCMatchesTheCLibraryAndComesBack) {
  ForEachType([&] {
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(testing::Message() << "variant " << v);
      const auto msg = Filled(v);
      CMessage converted(ts());
      converted.From(*msg);
      // The same values written through the C library's own routines.
      EXPECT_TRUE(CEqual(converted, FilledC(v)));

      auto back = Target();
      converted.To(*back);
      EXPECT_TRUE(NativeEqual(*back, *msg));
    }
  });
}

TEST_F(EveryType, CToNativeMatchesTheSamplesAndComesBack) {
  ForEachType([&] {
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(testing::Message() << "variant " << v);
      const CMessage source = FilledC(v);
      auto msg = Target();
      source.To(*msg);
      EXPECT_TRUE(NativeEqual(*msg, *Filled(v)));

      CMessage again(ts());
      again.From(*msg);
      EXPECT_TRUE(CEqual(again, source));
    }
  });
}

// Converting into the same C message over and over must not pile up buffers (LeakSanitizer
// checks at exit) and leaves exactly the last message.
TEST_F(EveryType, RepeatedConversionsIntoOneCMessage) {
  ForEachType([&] {
    CMessage c(ts());
    std::unique_ptr<types::Message> msgs[3] = {Filled(0), Filled(1), Filled(2)};
    for (int i = 0; i < 1000; ++i) c.From(*msgs[i % 3]);
    EXPECT_TRUE(CEqual(c, FilledC(999 % 3)));
  });
}

TEST_F(EveryType, CloneSharesNothingWithItsSource) {
  ForEachType([&] {
    const auto source = Filled(2);
    auto copy = source->CloneMsg();
    ASSERT_EQ(&copy->GetTypeSupport(), &ts());
    EXPECT_TRUE(NativeEqual(*copy, *source));
    tc().fill_native(*copy, 1);
    EXPECT_TRUE(NativeEqual(*source, *Filled(2)));
    EXPECT_TRUE(NativeEqual(*copy, *Filled(1)));
  });
}

TEST_F(EveryType, AMessageOfAnotherTypeIsATypeError) {
  ForEachType([&] {
    // geometry_msgs/Point (or, for Point, std_msgs/Bool) is never this type.
    const auto other_cases = rosidl_samples::AllMessageCases();
    const TypeCase* other = nullptr;
    for (const auto& c : other_cases) {
      if (c.ts != &ts() && !c.fieldless) {
        other = &c;
        break;
      }
    }
    ASSERT_NE(other, nullptr);
    auto wrong = other->ts->New();
    other->fill_native(*wrong, 2);

    CMessage c(ts());
    const CMessage pristine(ts());
    auto target = Filled(2);
    if (tc().fieldless) {
      // Nothing to convert, so nothing is tested.
      EXPECT_NO_THROW(ts().AsCStruct(c.get(), *wrong));
      EXPECT_NO_THROW(ts().AsNativeStruct(*wrong, c.get()));
    } else {
      EXPECT_THROW(ts().AsCStruct(c.get(), *wrong), types::TypeError);
      EXPECT_THROW(ts().AsNativeStruct(*wrong, c.get()), types::TypeError);
    }
    EXPECT_TRUE(CEqual(c, pristine));
    auto wrong_again = other->ts->New();
    other->fill_native(*wrong_again, 2);
    EXPECT_TRUE(other->native_equal(*wrong, *wrong_again));
  });
}

TEST_F(EveryType, RegisteredUnderBothKeys) {
  ForEachType([&] {
    const std::string full(tc().name);  // package/kind/Name
    const auto first = full.find('/');
    const auto last = full.rfind('/');
    const std::string short_key = full.substr(0, first) + full.substr(last);
    EXPECT_EQ(types::MessageTypeRegistry().Find(full), &ts());
    EXPECT_EQ(types::MessageTypeRegistry().Find(short_key), &ts());
    EXPECT_EQ(&ts().New()->GetTypeSupport(), &ts());
    EXPECT_EQ(ts().Name(), tc().name);
  });
}

// Type checks are nominal: of two types with the same definition, each type support refuses the
// other's messages, in both directions, and leaves both sides as they were.
TEST(EqualLayouts, AreStillDistinctTypes) {
  rosidl_samples::RegisterEverything();
  std::map<std::string, std::vector<const TypeCase*>> by_layout;
  const auto cases = rosidl_samples::AllMessageCases();
  for (const auto& c : cases) {
    if (!c.fieldless) by_layout[LayoutOf(types::MessageMembersOf(*c.ts))].push_back(&c);
  }
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  for (const auto& [layout, group] : by_layout) {
    for (const TypeCase* a : group) {
      for (const TypeCase* b : group) {
        if (a == b) continue;
        SCOPED_TRACE(testing::Message() << a->name << " handed a " << b->name);
        pairs.emplace(a->name, b->name);
        auto other = b->ts->New();
        b->fill_native(*other, 2);
        CMessage c(*a->ts);
        a->fill_c(c.get(), 1);
        EXPECT_THROW(a->ts->AsCStruct(c.get(), *other), types::TypeError);
        EXPECT_THROW(a->ts->AsNativeStruct(*other, c.get()), types::TypeError);
        CMessage expected(*a->ts);
        a->fill_c(expected.get(), 1);
        EXPECT_TRUE(a->c_equal(c.get(), expected.get()));
        auto untouched = b->ts->New();
        b->fill_native(*untouched, 2);
        EXPECT_TRUE(b->native_equal(*other, *untouched));
      }
    }
  }
  // The pairs of the robot's package that share a definition.
  const std::pair<std::string_view, std::string_view> kKnown[] = {
      {"varnel_protocol/srv/DataCenterSrv_Request", "varnel_protocol/srv/MonitorSrv_Request"},
      {"varnel_protocol/srv/DataCenterSrv_Response", "varnel_protocol/srv/MonitorSrv_Response"},
      {"varnel_protocol/srv/ExceptionHandleSrv_Response", "varnel_protocol/srv/ExceptionUpgradeSrv_Response"},
      {"varnel_protocol/srv/OneObjectiveCartesian_Request", "varnel_protocol/srv/OneObjectiveJoint_Request"},
      {"varnel_protocol/srv/OneObjectiveCartesian_Response",
       "varnel_protocol/srv/OneObjectiveJoint_Response"},
      {"varnel_protocol/srv/ArmGrab_Request", "varnel_protocol/srv/ArmPlace_Request"},
      {"varnel_protocol/srv/ArmGrab_Response", "varnel_protocol/srv/ArmPlace_Response"},
      {"varnel_protocol/srv/ArmMapping_Response", "varnel_protocol/srv/ArmPushButton_Response"},
      {"varnel_protocol/srv/ArmRelease_Response", "varnel_protocol/srv/ArmGrab_Response"},
      {"varnel_protocol/srv/RobotBaseParamGet_Response", "varnel_protocol/srv/RobotBaseParamSet_Request"},
      {"varnel_protocol/action/ArmCleanPaperOnToilet_Result",
       "varnel_protocol/action/ArmToiletPlanning_Result"},
      {"varnel_protocol/action/ArmToiletPlanning_Feedback",
       "varnel_protocol/action/ArmUnfixedTrajectoryTask_Feedback"},
      {"varnel_protocol/action/Planner_SendGoal_Response",
       "varnel_protocol/action/Security_SendGoal_Response"},
      {"varnel_protocol/action/ArmTask_GetResult_Request",
       "varnel_protocol/action/Controller_GetResult_Request"},
  };
  for (const auto& known : kKnown) EXPECT_TRUE(pairs.contains(known)) << known.first << " ~ " << known.second;
}

}  // namespace
