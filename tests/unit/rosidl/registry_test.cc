// The registries after registration: the census of the arm's package, and that every key of a
// type leads to the one instance that its records and containing types hand out.

#include "rosidl/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_msgs/native/msg/goal_status_array.h"
#include "action_msgs/native/srv/cancel_goal.h"
#include "all_cases.h"
#include "varnel_census.h"

namespace {

// Registration runs once per suite, so all tests below share the global registries.
class Registries : public testing::Test {
 protected:
  static void SetUpTestSuite() { rosidl_samples::RegisterEverything(); }
};

TEST_F(Registries, CensusOfTheArmPackage) {
  // Asserted so that the key counts below rest on these list lengths.
  ASSERT_EQ(rosidl_census::kMessages.size(), 67u);
  ASSERT_EQ(rosidl_census::kServices.size(), 61u);
  ASSERT_EQ(rosidl_census::kActions.size(), 13u);
  // For the messages this works out to 2 × (67 + 122 + 104) = 586 keys.
  const auto keys = rosidl_census::PackageKeys();
  // 67 messages, 61 requests and responses and 13 times eight action messages; 61 services and
  // 13 times two action services; 13 actions; each under two keys.
  EXPECT_EQ(keys.messages.size(), 2u * (67 + 2 * 61 + 8 * 13));
  // (61 + 26) × 2 = 174 service keys.
  EXPECT_EQ(keys.services.size(), 2u * (61 + 2 * 13));
  EXPECT_EQ(keys.actions.size(), 2u * 13);

  rosidl_census::ExpectRegistriesHoldThePackage();
}

// Both keys of a type lead to one instance, the one that bears the type's full name.
template <typename Registry>
void ExpectOneInstanceUnderBothKeys(const Registry& registry, const std::string& kind,
                                    const std::string& name) {
  // The trace names the type, since the calls come from loops over many names.
  SCOPED_TRACE(kind + "/" + name);
  // The full key carries the kind, such as "varnel_protocol/srv/ArmGrab_Request"; the short key
  // drops it, giving "varnel_protocol/ArmGrab_Request".
  const auto* ts = registry.Find("varnel_protocol/" + kind + "/" + name);
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(registry.Find("varnel_protocol/" + name), ts);
  // Name() gives the full key, even when the type was found under the short one.
  EXPECT_EQ(ts->Name(), "varnel_protocol/" + kind + "/" + name);
}

TEST_F(Registries, EveryTypeOfTheArmPackageIsOneInstanceUnderBothKeys) {
  const auto& messages = types::MessageTypeRegistry();
  for (const auto& name : rosidl_census::kMessages) {
    ExpectOneInstanceUnderBothKeys(messages, "msg", name);
    // A message made by the type support must point back at the registered instance itself.
    EXPECT_EQ(&messages.Find("varnel_protocol/msg/" + name)->New()->GetTypeSupport(),
              messages.Find("varnel_protocol/msg/" + name));
  }
  for (const auto& name : rosidl_census::kServices) {
    ExpectOneInstanceUnderBothKeys(types::ServiceTypeRegistry(), "srv", name);
    // Requests and responses live in the message registry under the srv kind.
    ExpectOneInstanceUnderBothKeys(messages, "srv", name + "_Request");
    ExpectOneInstanceUnderBothKeys(messages, "srv", name + "_Response");
  }
  for (const auto& name : rosidl_census::kActions) {
    ExpectOneInstanceUnderBothKeys(types::ActionTypeRegistry(), "action", name);
    for (const auto& suffix : rosidl_census::kActionServiceSuffixes) {
      // Each action service also sits in the service registry, under the action kind.
      ExpectOneInstanceUnderBothKeys(types::ServiceTypeRegistry(), "action", name + suffix);
    }
    for (const auto& suffix : rosidl_census::kActionMessageSuffixes) {
      ExpectOneInstanceUnderBothKeys(messages, "action", name + suffix);
    }
  }
}

// The service and the action of one short name stand side by side, each in its own registry.
TEST_F(Registries, ArmMappingIsAServiceAndAnAction) {
  // One short key names both types without a clash, because each registry keeps its own keys.
  const auto* service = types::ServiceTypeRegistry().Find("varnel_protocol/ArmMapping");
  const auto* action = types::ActionTypeRegistry().Find("varnel_protocol/ArmMapping");
  ASSERT_NE(service, nullptr);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(service->Name(), "varnel_protocol/srv/ArmMapping");
  EXPECT_EQ(action->Name(), "varnel_protocol/action/ArmMapping");
  EXPECT_EQ(types::ServiceTypeRegistry().Find("varnel_protocol/srv/ArmMapping"), service);
  EXPECT_EQ(types::ActionTypeRegistry().Find("varnel_protocol/action/ArmMapping"), action);
  // The action's full key is not a service key.
  EXPECT_EQ(types::ServiceTypeRegistry().Find("varnel_protocol/action/ArmMapping"), nullptr);
}

TEST_F(Registries, EveryTypeOfEveryPackageUnderTwoKeys) {
  const auto messages = rosidl_samples::AllMessageCases();
  const auto services = rosidl_samples::AllServiceCases();
  const auto actions = rosidl_samples::AllActionCases();
  // Exactly two keys per type: if two types in one registry shared a short key, one entry would
  // replace the other and the size would come out short.
  EXPECT_EQ(types::MessageTypeRegistry().Size(), 2 * messages.size());
  EXPECT_EQ(types::ServiceTypeRegistry().Size(), 2 * services.size());
  EXPECT_EQ(types::ActionTypeRegistry().Size(), 2 * actions.size());

  for (const auto& s : services) {
    SCOPED_TRACE(s.name);
    const std::string full(s.name);
    // "pkg/srv/Name" becomes "pkg" + "/Name".
    const std::string short_key = full.substr(0, full.find('/')) + full.substr(full.rfind('/'));
    EXPECT_EQ(types::ServiceTypeRegistry().Find(full), s.ts);
    EXPECT_EQ(types::ServiceTypeRegistry().Find(short_key), s.ts);
    EXPECT_EQ(&s.ts->Request(), s.request);
    EXPECT_EQ(&s.ts->Response(), s.response);
    // The request type's full key is the service's full key plus "_Request".
    EXPECT_EQ(types::MessageTypeRegistry().Find(full + "_Request"), s.request);
    EXPECT_EQ(&s.request->New()->GetTypeSupport(), s.request);
  }
}

TEST_F(Registries, ActionTypeSupportsHandOutTheRegisteredInstances) {
  const auto& messages = types::MessageTypeRegistry();
  const auto& services = types::ServiceTypeRegistry();
  const auto actions = rosidl_samples::AllActionCases();
  ASSERT_FALSE(actions.empty());
  for (const auto& a : actions) {
    SCOPED_TRACE(a.name);
    const std::string full(a.name);
    const auto* action = a.ts;
    EXPECT_EQ(types::ActionTypeRegistry().Find(full), action);
    // Each accessor must return the registered instance; pointers are compared, not names.
    EXPECT_EQ(&action->Goal(), messages.Find(full + "_Goal"));
    EXPECT_EQ(&action->Result(), messages.Find(full + "_Result"));
    EXPECT_EQ(&action->Feedback(), messages.Find(full + "_Feedback"));
    EXPECT_EQ(&action->FeedbackMessage(), messages.Find(full + "_FeedbackMessage"));
    EXPECT_EQ(&action->SendGoal(), services.Find(full + "_SendGoal"));
    EXPECT_EQ(&action->GetResult(), services.Find(full + "_GetResult"));
    EXPECT_EQ(&action->SendGoal().Request(), messages.Find(full + "_SendGoal_Request"));
    EXPECT_EQ(&action->SendGoal().Response(), messages.Find(full + "_SendGoal_Response"));
    EXPECT_EQ(&action->GetResult().Request(), messages.Find(full + "_GetResult_Request"));
    EXPECT_EQ(&action->GetResult().Response(), messages.Find(full + "_GetResult_Response"));
    // The two public interfaces are the same instances for every action.
    EXPECT_EQ(&action->CancelGoal(), services.Find("action_msgs/srv/CancelGoal"));
    // The action hands out the generated singleton itself.
    EXPECT_EQ(&action->CancelGoal(), &action_msgs_srv::CancelGoalTypeSupport::Instance());
    EXPECT_EQ(&action->GoalStatusArray(), messages.Find("action_msgs/msg/GoalStatusArray"));
    EXPECT_EQ(&action->GoalStatusArray(), &action_msgs_msg::GoalStatusArrayTypeSupport::Instance());
  }
}

TEST_F(Registries, RegisteringAgainChangesNothing) {
  // A second registration writes the same keys again, so the count must not grow.
  const size_t before = types::MessageTypeRegistry().Size();
  rosidl_samples::RegisterEverything();
  EXPECT_EQ(types::MessageTypeRegistry().Size(), before);
}

TEST(TypeRegistry, ALaterEntryReplacesAnEarlierOne) {
  // A fresh local registry, so the global ones stay as they are.
  types::TypeRegistry<types::MessageTypeSupport> registry;
  const auto cases = rosidl_samples::AllMessageCases();
  registry.Register("varnel_protocol/Trash", *cases[0].ts);
  // Registering under the same key again replaces the first entry: the size stays 1 and Find
  // returns the second type.
  registry.Register("varnel_protocol/Trash", *cases[1].ts);
  EXPECT_EQ(registry.Size(), 1u);
  EXPECT_EQ(registry.Find("varnel_protocol/Trash"), cases[1].ts);
  // An unknown key gives null.
  EXPECT_EQ(registry.Find("varnel_protocol/Other"), nullptr);
}

}  // namespace
