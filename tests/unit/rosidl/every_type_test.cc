// Properties that every generated message type must have, checked against the C library that
// Debian's generators make from the same definitions: its create function gives the defaults and
// its __are_equal functions judge the C side.

#include <gtest/gtest.h>

#include <memory>

#include "all_cases.h"
#include "native_walk.h"
#include "rosidl/c_message.h"
#include "rosidl/registry.h"

namespace {

using rosidl_samples::TypeCase;
using types::CMessage;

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

}  // namespace
