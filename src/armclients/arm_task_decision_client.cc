/*
 * Typed client of the ArmTaskDecision action, built over an untyped ros::ActionClient. Each call
 * forwards to the untyped client and casts the untyped reply into the generated ArmTaskDecision
 * record using that action's type support. The local Typed helper shapes SendGoal replies, and
 * GetResult casts its own reply. The cancel calls pass straight through because their types are
 * already concrete. NewArmTaskDecisionClient registers the generated types, copies the typed
 * options into untyped ones, and wraps feedback so callers see only the typed Feedback.
 */
#include "armclients/arm_task_decision_client.h"

#include "varnel_protocol/native/register.h"

namespace varnel_protocol_action {

namespace {

const ArmTaskDecisionTypeSupport& Type() { return ArmTaskDecisionTypeSupport::Instance(); }

ArmTaskDecisionClient::SendGoalReply Typed(const ros::ActionClient::GoalReply& sent) {
  // The response starts empty, while the goal id, status and sent flag are copied as they came. A
  // failed call therefore still reports whether the goal went out.
  ArmTaskDecisionClient::SendGoalReply reply{std::nullopt, sent.goal_id, sent.status, sent.sent};
  // The untyped response is dereferenced only on success; on failure `response` stays empty.
  if (sent.status.ok()) {
    reply.response =
        types::MessageCast<ArmTaskDecision_SendGoal_Response>(*sent.response, Type().SendGoal().Response());
  }
  return reply;
}

}  // namespace

ArmTaskDecisionClient::SendGoalReply ArmTaskDecisionClient::SendGoal(const core::ContextPtr& ctx,
                                                                     const ArmTaskDecision_Goal& goal) const {
  return Typed(client_->SendGoal(ctx, goal));
}

ArmTaskDecisionClient::SendGoalReply ArmTaskDecisionClient::SendGoal(const core::ContextPtr& ctx,
                                                                     const types::GoalID& id,
                                                                     const ArmTaskDecision_Goal& goal) const {
  return Typed(client_->SendGoal(ctx, id, goal));
}

core::Result<ArmTaskDecision_GetResult_Response> ArmTaskDecisionClient::GetResult(
    const core::ContextPtr& ctx, const types::GoalID& id) const {
  auto got = client_->GetResult(ctx, id);
  // A failed wait returns its error unchanged and no cast is attempted.
  if (!got.ok()) return got.error();
  return types::MessageCast<ArmTaskDecision_GetResult_Response>(**got, Type().GetResult().Response());
}

core::Result<action_msgs_srv::CancelGoal_Response> ArmTaskDecisionClient::CancelGoal(
    const core::ContextPtr& ctx, const action_msgs_srv::CancelGoal_Request& request) const {
  return client_->CancelGoal(ctx, request);
}

std::vector<core::Result<action_msgs_srv::CancelGoal_Response>> ArmTaskDecisionClient::CancelGoals(
    const core::ContextPtr& ctx, const std::vector<action_msgs_srv::CancelGoal_Request>& requests,
    std::vector<bool>* sent) const {
  return client_->CancelGoals(ctx, requests, sent);
}

core::Result<std::unique_ptr<ArmTaskDecisionClient>> NewArmTaskDecisionClient(
    const std::shared_ptr<ros::Node>& node, std::string_view action, ArmTaskDecisionClient::Options options) {
  // Registering fills in the introspection tables on this thread, before any spinner reads them.
  varnel_protocol::RegisterAll();
  // Every typed option is copied into the untyped options, including the status callback, which is
  // moved as it is.
  ros::ActionClient::Options o;
  o.services = options.services;
  o.feedback = options.feedback;
  o.status = options.status;
  o.on_status = std::move(options.on_status);
  // An unset callback leaves the untyped feedback hook empty, so no wrapper around an empty
  // std::function is installed.
  if (options.on_feedback) {
    o.on_feedback = [on_feedback = std::move(options.on_feedback)](const types::GoalID& id,
                                                                   const types::Message& message) {
      const auto& typed = types::MessageCast<ArmTaskDecision_FeedbackMessage>(
          message, ArmTaskDecision_FeedbackMessageTypeSupport::Instance());
      // The goal id comes from the untyped callback's argument, and only the Feedback field of the
      // feedback message reaches the caller.
      on_feedback(id, typed.Feedback);
    };
  }
  auto client = ros::ActionClient::Create(node, action, Type(), std::move(o));
  // If creation fails, the error comes back and no typed wrapper is made.
  if (!client.ok()) return client.error();
  return std::make_unique<ArmTaskDecisionClient>(std::move(*client));
}

}  // namespace varnel_protocol_action
