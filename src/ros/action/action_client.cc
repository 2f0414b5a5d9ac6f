/*
 * Implements an action client from three service clients (send goal, get result, cancel goal) and
 * two subscriptions (feedback, status), all made in Create before the client is handed out. Each
 * call converts a native message to its C form through CMessage, calls the service and converts
 * the reply back to a native message. The node's spin set serves the two subscriptions through
 * callbacks that hold the client weakly, and the destructor removes them by the keys Create
 * stored. OnStatus rebuilds the goal state table under states_mu_, and LastKnownState reads it
 * under the same lock.
 */
#include "ros/action/action_client.h"

#include "log/log.h"
#include "ros/node.h"
#include "ros/service_client.h"
#include "ros/subscription.h"
#include "rosidl/c_message.h"

namespace ros {

namespace {

// Built from the TypeError's got and expected type names, with INVALID_ARGUMENT.
core::Error TypeMismatch(const types::TypeError& e) {
  return core::Error::Status(core::Code::kInvalidArgument,
                             "message of type " + e.got() + " where " + e.expected() + " belongs");
}

// One call of an action service on native messages: request converted to C, reply back to native.
// `sent` as ServiceClient::Call gives it.
core::Result<std::unique_ptr<types::Message>> CallNative(ServiceClient& client,
                                                         const types::ServiceTypeSupport& ts,
                                                         const core::ContextPtr& ctx,
                                                         const types::Message& request,
                                                         bool* sent = nullptr) {
  // Cleared first, so a conversion failure reports the request as not sent.
  if (sent != nullptr) *sent = false;
  types::CMessage c_request(ts.Request());
  types::CMessage c_response(ts.Response());
  try {
    c_request.From(request);
  } catch (const types::TypeError& e) {
    return TypeMismatch(e);
  }
  // The C response is filled in place; on failure the error is returned and nothing is converted
  // back.
  if (core::Status st = client.Call(ctx, c_request.get(), c_response.get(), nullptr, sent); !st.ok()) {
    return st.error();
  }
  auto response = ts.Response().New();
  c_response.To(*response);
  return response;
}

}  // namespace

bool ActionClient::GoalReply::accepted() const {
  // False for an error status, for a missing response, or for one not of the goal response type,
  // as well as for a rejection.
  const auto* r = dynamic_cast<const types::GoalResponseMessage*>(response.get());
  return status.ok() && r != nullptr && r->GetGoalAccepted();
}

core::Result<std::shared_ptr<ActionClient>> ActionClient::Create(const std::shared_ptr<Node>& node,
                                                                 std::string_view action,
                                                                 const types::ActionTypeSupport& type_support,
                                                                 Options options) {
  if (!node) return core::Error::Status(core::Code::kInvalidArgument, "no node");
  auto names = ResolveActionNames(*node, action);
  if (!names.ok()) return names.error();
  std::shared_ptr<ActionClient> client(
      new ActionClient(node, std::move(*names), type_support, std::move(options)));
  // References into the client's own members, valid for as long as the client lives.
  const ActionNames& n = client->names_;
  const Options& o = client->options_;

  auto send_goal =
      ServiceClient::Create(node, n.send_goal, type_support.SendGoal().TypeSupport(), o.services);
  // Each step returns on failure; the members are set only after all five endpoints exist, so a
  // failed Create drops the client rather than handing out a half-filled one.
  if (!send_goal.ok()) return send_goal.error();
  auto get_result =
      ServiceClient::Create(node, n.get_result, type_support.GetResult().TypeSupport(), o.services);
  if (!get_result.ok()) return get_result.error();
  auto cancel_goal =
      ServiceClient::Create(node, n.cancel_goal, type_support.CancelGoal().TypeSupport(), o.services);
  if (!cancel_goal.ok()) return cancel_goal.error();
  auto feedback =
      Subscription::Create(node, n.feedback, type_support.FeedbackMessage().TypeSupport(), o.feedback);
  if (!feedback.ok()) return feedback.error();
  auto status = Subscription::Create(node, n.status, type_support.GoalStatusArray().TypeSupport(), o.status);
  if (!status.ok()) return status.error();
  client->send_goal_ = std::move(*send_goal);
  client->get_result_ = std::move(*get_result);
  client->cancel_goal_ = std::move(*cancel_goal);
  client->feedback_ = std::move(*feedback);
  client->status_ = std::move(*status);

  // The node's spinner serves the topics too, so that one thread delivers everything the action
  // receives; it holds the client weakly, so dropping the client ends it.
  std::weak_ptr<ActionClient> weak = client;
  // Each key is stored as soon as it is obtained, so if the status registration fails, destroying
  // the client still removes the feedback one.
  auto feedback_key = node->spin_set().AddSubscription(client->feedback_, [weak](Subscription& s) {
    if (auto c = weak.lock()) c->OnFeedback(s);
  });
  if (!feedback_key.ok()) return feedback_key.error();
  client->feedback_key_ = *feedback_key;
  auto status_key = node->spin_set().AddSubscription(client->status_, [weak](Subscription& s) {
    if (auto c = weak.lock()) c->OnStatus(s);
  });
  if (!status_key.ok()) return status_key.error();
  client->status_key_ = *status_key;
  return client;
}

ActionClient::~ActionClient() {
  // A key of zero means the registration never happened.
  if (feedback_key_ != 0) node_->spin_set().Remove(feedback_key_);
  if (status_key_ != 0) node_->spin_set().Remove(status_key_);
}

ActionClient::GoalReply ActionClient::SendGoal(const core::ContextPtr& ctx, const types::Message& goal) {
  auto id = NewGoalID();
  // A failed ID draw is reported in the reply's status, and nothing is sent.
  if (!id.ok()) return GoalReply{nullptr, {}, id.error()};
  return SendGoal(ctx, *id, goal);
}

ActionClient::GoalReply ActionClient::SendGoal(const core::ContextPtr& ctx, const GoalID& id,
                                               const types::Message& goal) {
  GoalReply reply;
  // The id is set before any check, so even a failed reply names the goal it was for.
  reply.goal_id = id;
  auto request = ts_.SendGoal().Request().New();
  auto* wrapper = dynamic_cast<types::GoalRequestMessage*>(request.get());
  if (wrapper == nullptr) {
    reply.status =
        core::Error::Status(core::Code::kInternal, std::string(ts_.Name()) + " has no goal request");
    return reply;
  }
  wrapper->SetGoalID(id);
  try {
    // Throws TypeError when the goal is not of the action's goal type.
    wrapper->SetGoalDescription(&goal);
  } catch (const types::TypeError& e) {
    reply.status = TypeMismatch(e);
    return reply;
  }
  // reply.sent tells a caller whether a failure came before or after the request left.
  auto response = CallNative(*send_goal_, ts_.SendGoal(), ctx, *request, &reply.sent);
  if (!response.ok()) {
    reply.status = response.error();
    return reply;
  }
  reply.response = std::move(*response);
  return reply;
}

core::Result<std::unique_ptr<types::Message>> ActionClient::GetResult(const core::ContextPtr& ctx,
                                                                      const GoalID& id) {
  auto request = ts_.GetResult().Request().New();
  auto* wrapper = dynamic_cast<types::GoalIDMessage*>(request.get());
  if (wrapper == nullptr) {
    return core::Error::Status(core::Code::kInternal, std::string(ts_.Name()) + " has no result request");
  }
  wrapper->SetGoalID(id);
  // Unlike SendGoal, this call does not report whether the request went out.
  return CallNative(*get_result_, ts_.GetResult(), ctx, *request);
}

core::Result<action_msgs_srv::CancelGoal_Response> ActionClient::CancelGoal(
    const core::ContextPtr& ctx, const action_msgs_srv::CancelGoal_Request& request) {
  auto response = CallNative(*cancel_goal_, ts_.CancelGoal(), ctx, request);
  if (!response.ok()) return response.error();
  // Narrows the generic reply to the typed cancel response.
  return types::MessageCast<action_msgs_srv::CancelGoal_Response>(**response, ts_.CancelGoal().Response());
}

std::vector<core::Result<action_msgs_srv::CancelGoal_Response>> ActionClient::CancelGoals(
    const core::ContextPtr& ctx, const std::vector<action_msgs_srv::CancelGoal_Request>& requests,
    std::vector<bool>* sent) {
  const types::ServiceTypeSupport& ts = ts_.CancelGoal();
  std::vector<types::CMessage> c_requests;
  std::vector<types::CMessage> c_responses;
  std::vector<const void*> request_ptrs;
  std::vector<void*> response_ptrs;
  // Reserved up front so no CMessage moves while the loop collects pointers to it.
  c_requests.reserve(requests.size());
  c_responses.reserve(requests.size());
  for (const auto& request : requests) {
    c_requests.emplace_back(ts.Request()).From(request);
    request_ptrs.push_back(c_requests.back().get());
    response_ptrs.push_back(c_responses.emplace_back(ts.Response()).get());
  }
  // One status per request, read below by the same index; a response is converted only where its
  // status is ok.
  const std::vector<core::Status> statuses = cancel_goal_->CallEach(ctx, request_ptrs, response_ptrs, sent);
  std::vector<core::Result<action_msgs_srv::CancelGoal_Response>> out;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!statuses[i].ok()) {
      out.emplace_back(statuses[i].error());
      continue;
    }
    auto response = ts.Response().New();
    c_responses[i].To(*response);
    out.emplace_back(types::MessageCast<action_msgs_srv::CancelGoal_Response>(*response, ts.Response()));
  }
  return out;
}

// A zero goal id with a zero stamp is the action protocol's request to cancel every goal.
core::Result<action_msgs_srv::CancelGoal_Response> ActionClient::CancelAllGoals(const core::ContextPtr& ctx) {
  // Every member zero: goal id and stamp.
  return CancelGoal(ctx, action_msgs_srv::CancelGoal_Request(types::kZeroValued));
}

bool ActionClient::IsActionServerAvailable() const {
  // All three services must be available and each topic must have a matched publisher.
  return send_goal_->IsServiceAvailable() && get_result_->IsServiceAvailable() &&
         cancel_goal_->IsServiceAvailable() && feedback_->MatchedPublishers() > 0 &&
         status_->MatchedPublishers() > 0;
}

core::Status ActionClient::WaitForActionServer(const core::ContextPtr& ctx) const {
  // Services are awaited in turn, and the first failure is returned as it is.
  for (const auto* service : {&send_goal_, &get_result_, &cancel_goal_}) {
    if (core::Status st = (*service)->WaitForService(ctx); !st.ok()) return st;
  }
  // The topics come with the same participant, so by now they are matched or about to be.
  while (feedback_->MatchedPublishers() == 0 || status_->MatchedPublishers() == 0) {
    // Polls every 5 ms; it gives up when the node's context shuts down, or when ctx ends,
    // returning ctx's own status.
    if (!node_->context()->ok()) return ContextShutDown();
    if (ctx->WaitFor(std::chrono::milliseconds(5))) return ctx->status();
  }
  return {};
}

std::optional<GoalState> ActionClient::LastKnownState(const GoalID& id) const {
  std::lock_guard lock(states_mu_);
  auto it = states_.find(id);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void ActionClient::OnFeedback(Subscription& sub) {
  // Drains every message waiting on the subscription in one call; a take error is logged and ends
  // the call.
  for (;;) {
    types::CMessage c(ts_.FeedbackMessage());
    auto got = sub.Take(c.get());
    if (!got.ok()) {
      log::Errorf("ros: taking feedback on %s failed: %s", names_.feedback, got.error().message());
      return;
    }
    if (!*got) return;
    // Without a callback, messages are still taken, so the queue empties.
    if (!options_.on_feedback) continue;
    auto message = ts_.FeedbackMessage().New();
    c.To(*message);
    const auto* with_id = dynamic_cast<const types::GoalIDMessage*>(message.get());
    // Feedback whose type carries no goal id is reported under an empty GoalID.
    options_.on_feedback(with_id != nullptr ? with_id->GetGoalID() : GoalID{}, *message);
  }
}

void ActionClient::OnStatus(Subscription& sub) {
  for (;;) {
    types::CMessage c(ts_.GoalStatusArray());
    auto got = sub.Take(c.get());
    if (!got.ok()) {
      log::Errorf("ros: taking goal status on %s failed: %s", names_.status, got.error().message());
      return;
    }
    if (!*got) return;
    action_msgs_msg::GoalStatusArray array(types::kZeroValued);
    c.To(array);
    {
      std::lock_guard lock(states_mu_);
      // The table is rebuilt from each array, so a goal missing from the latest one is no longer
      // known to LastKnownState.
      states_.clear();
      for (const auto& s : array.StatusList) {
        states_[s.GoalInfo.GoalId.Uuid] = static_cast<GoalState>(s.Status);
      }
    }
    // Called after the lock is released, so the callback may call LastKnownState.
    if (options_.on_status) options_.on_status(array);
  }
}

}  // namespace ros
