/*
 * Serves one action: three service servers feed requests into a shared goal table, and goal
 * handles drive state changes back through the server. The table is read and changed under mu_,
 * and every acceptance, expiry and state change is followed by a fresh status array published
 * outside that lock. A get_result call for a running goal is parked in that goal's waiting list
 * until Change moves the goal to a terminal state. Handles hold the server only weakly, so once it
 * is destroyed each handle call fails with FailedPrecondition. The service callbacks block on
 * created_, so no request is served before Create has finished.
 */
#include "ros/action/action_server.h"

#include <algorithm>

#include "action_msgs/native/msg/goal_status_array.h"
#include "log/log.h"
#include "ros/node.h"
#include "ros/publisher.h"
#include "ros/service_server.h"
#include "rosidl/c_message.h"

namespace ros {

namespace {

core::Error ServerGone() {
  return core::Error::Status(core::Code::kFailedPrecondition, "the action server is gone");
}

// Converts a message time to nanoseconds; a zero Time gives 0, which HandleCancelGoal reads as any
// time. Example: Sec 2, Nanosec 5 gives 2000000005 ns.
std::chrono::nanoseconds StampOf(const builtin_interfaces_msg::Time& t) {
  return std::chrono::seconds(t.Sec) + std::chrono::nanoseconds(t.Nanosec);
}

}  // namespace

// --- goal handle ---

ServerGoalHandle::ServerGoalHandle(std::weak_ptr<ActionServer> server, GoalID id,
                                   std::unique_ptr<types::Message> goal, std::chrono::nanoseconds accepted_at)
    : server_(std::move(server)), id_(id), goal_(std::move(goal)), accepted_at_(accepted_at) {
  // Each goal gets its own cancellable context rooted at Background; the server ends it through
  // end_ when a cancel is accepted, when the goal ends, or when the server is destroyed.
  auto [ctx, end] = core::Context::WithCancel(core::Context::Background());
  ctx_ = ctx;
  end_ = end;
}

GoalState ServerGoalHandle::state() const {
  // The handle may outlive the server; locking the weak pointer keeps the server alive for the
  // call, and a gone server reports unknown.
  auto server = server_.lock();
  return server ? server->StateOf(id_) : GoalState::kUnknown;
}

core::Status ServerGoalHandle::Execute() {
  auto server = server_.lock();
  // Execute passes no result, because Change asks for one only when the next state is terminal.
  return server ? server->Change(id_, GoalEvent::kExecute, nullptr) : ServerGone();
}

core::Status ServerGoalHandle::Succeed(const types::Message& result) {
  auto server = server_.lock();
  return server ? server->Change(id_, GoalEvent::kSucceed, &result) : ServerGone();
}

core::Status ServerGoalHandle::Abort(const types::Message& result) {
  auto server = server_.lock();
  return server ? server->Change(id_, GoalEvent::kAbort, &result) : ServerGone();
}

core::Status ServerGoalHandle::Canceled(const types::Message& result) {
  auto server = server_.lock();
  return server ? server->Change(id_, GoalEvent::kCanceled, &result) : ServerGone();
}

core::Status ServerGoalHandle::PublishFeedback(const types::Message& feedback) {
  auto server = server_.lock();
  return server ? server->PublishFeedback(id_, feedback) : ServerGone();
}

// --- server ---

core::Result<std::shared_ptr<ActionServer>> ActionServer::Create(const std::shared_ptr<Node>& node,
                                                                 std::string_view action,
                                                                 const types::ActionTypeSupport& type_support,
                                                                 Callbacks callbacks, Options options) {
  if (!node) return core::Error::Status(core::Code::kInvalidArgument, "no node");
  if (!callbacks.on_goal || !callbacks.on_accepted) {
    return core::Error::Status(core::Code::kInvalidArgument,
                               "an action server needs on_goal and on_accepted");
  }
  auto names = ResolveActionNames(*node, action);
  if (!names.ok()) return names.error();
  // The constructor is private, so the shared_ptr is built from new rather than make_shared.
  std::shared_ptr<ActionServer> server(
      new ActionServer(node, std::move(*names), type_support, std::move(callbacks), options));
  const ActionNames& n = server->names_;
  const ServiceServer::Options service_options{options.services, options.reply_match_timeout};
  std::weak_ptr<ActionServer> weak = server;
  // The destructor of Finished notifies created_ on every return from Create, success or error, so
  // callbacks blocked in Created() wake; after an error they find null endpoints and do nothing.
  struct Finished {
    ActionServer& server;
    ~Finished() { server.created_.Notify(); }
  } finished{*server};

  auto send_goal = ServiceServer::Create(
      node, n.send_goal, type_support.SendGoal().TypeSupport(),
      [weak](const RequestId& id, const void* request, void*) {
        // Answered inside: the owner hears of an accepted goal only after its client does.
        if (auto s = weak.lock(); s && s->Created()) s->HandleSendGoal(id, request);
        // No response goes out from this callback; HandleSendGoal has already sent its own through
        // send_goal_.
        return false;
      },
      service_options);
  if (!send_goal.ok()) return send_goal.error();
  auto get_result = ServiceServer::Create(
      node, n.get_result, type_support.GetResult().TypeSupport(),
      [weak](const RequestId& id, const void* request, void* response) {
        auto s = weak.lock();
        // True sends the filled response now; false defers it until SendResult answers the call
        // when the goal ends.
        return s && s->Created() && s->HandleGetResult(id, request, response);
      },
      service_options);
  if (!get_result.ok()) return get_result.error();
  auto cancel_goal = ServiceServer::Create(
      node, n.cancel_goal, type_support.CancelGoal().TypeSupport(),
      [weak](const RequestId&, const void* request, void* response) {
        auto s = weak.lock();
        // False, when serve_cancel declines, leaves the request without an answer.
        return s && s->Created() && s->HandleCancelGoal(request, response);
      },
      service_options);
  if (!cancel_goal.ok()) return cancel_goal.error();
  auto feedback =
      Publisher::Create(node, n.feedback, type_support.FeedbackMessage().TypeSupport(), options.feedback);
  if (!feedback.ok()) return feedback.error();
  auto status =
      Publisher::Create(node, n.status, type_support.GoalStatusArray().TypeSupport(), options.status);
  if (!status.ok()) return status.error();

  // The endpoints are stored only once all five exist, so after a failed Create they stay null and
  // Created() returns false for any callback that fired meanwhile.
  server->send_goal_ = std::move(*send_goal);
  server->get_result_ = std::move(*get_result);
  server->cancel_goal_ = std::move(*cancel_goal);
  server->feedback_ = std::move(*feedback);
  server->status_ = std::move(*status);
  return server;
}

ActionServer::~ActionServer() {
  // Handles can outlive the server, so ending each held goal context lets work waiting on
  // handle->context() stop.
  for (auto& [id, goal] : goals_) goal.handle->end_();
}

bool ActionServer::Created() {
  // A request that arrives while Create is still building endpoints waits here instead of reading
  // null members.
  created_.Wait();
  return send_goal_ && get_result_ && cancel_goal_ && feedback_ && status_;
}

std::vector<std::shared_ptr<ServerGoalHandle>> ActionServer::Goals() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<ServerGoalHandle>> out;
  for (const auto& id : order_) out.push_back(goals_.at(id).handle);
  return out;
}

GoalState ActionServer::StateOf(const GoalID& id) const {
  std::lock_guard lock(mu_);
  auto it = goals_.find(id);
  return it == goals_.end() ? GoalState::kUnknown : it->second.state;
}

void ActionServer::HandleSendGoal(const RequestId& call, const void* c_request) {
  // The C request is converted to the native type, whose GoalRequestMessage interface gives the
  // goal id and description; the reference dynamic_cast throws std::bad_cast if that interface is
  // missing.
  auto request = ts_.SendGoal().Request().New();
  ts_.SendGoal().Request().AsNativeStruct(*request, c_request);
  auto& wrapper = dynamic_cast<types::GoalRequestMessage&>(*request);
  const GoalID id = wrapper.GetGoalID();

  bool known;
  bool expired;
  {
    std::lock_guard lock(mu_);
    // Expiry runs first, so a goal whose kept result has timed out no longer counts as known and
    // its id can be accepted again.
    expired = ExpireLocked();
    known = goals_.count(id) != 0;
  }
  // Published outside mu_, because PublishStatus takes mu_ itself.
  if (expired) PublishStatus();
  bool accepted = false;
  // A duplicate id is rejected without consulting on_goal.
  if (known) {
    log::Warnf("ros: goal %s on %s is known already; rejected", GoalIDText(id), names_.action);
  } else {
    accepted = callbacks_.on_goal(id, wrapper.GetGoalDescription()) == GoalResponse::kAccept;
  }

  // One stamp serves as the handle's accepted_at and as the response's time, so the client sees
  // the same acceptance time the status array reports.
  const std::chrono::nanoseconds stamp = node_->Now();
  std::shared_ptr<ServerGoalHandle> handle;
  if (accepted) {
    // The handle keeps its own copy of the goal, since the request object dies when this method
    // returns.
    handle.reset(new ServerGoalHandle(weak_from_this(), id, wrapper.GetGoalDescription().CloneMsg(), stamp));
    std::lock_guard lock(mu_);
    goals_[id] = Goal{handle, GoalState::kAccepted, nullptr, {}, {}};
    order_.push_back(id);
  }

  // Rejected goals get a response too, with accepted false.
  auto response = ts_.NewSendGoalResponse(accepted, stamp);
  types::CMessage c_response(ts_.SendGoal().Response());
  c_response.From(*response);
  if (core::Status st = send_goal_->SendResponse(call, c_response.get()); !st.ok()) {
    log::Errorf("ros: answering goal %s on %s failed: %s", GoalIDText(id), names_.action, st.message());
  }
  // Order matters: response first, then a status array listing the goal as accepted, then
  // on_accepted, so the owner starts work only after the client has its answer.
  if (accepted) {
    PublishStatus();
    callbacks_.on_accepted(handle);
  }
}

bool ActionServer::HandleGetResult(const RequestId& call, const void* c_request, void* c_response) {
  auto request = ts_.GetResult().Request().New();
  ts_.GetResult().Request().AsNativeStruct(*request, c_request);
  const GoalID id = dynamic_cast<const types::GoalIDMessage&>(*request).GetGoalID();
  if (callbacks_.on_result_request) callbacks_.on_result_request(id);

  GoalState state = GoalState::kUnknown;
  std::unique_ptr<types::Message> result;
  bool expired;
  bool later = false;
  {
    std::lock_guard lock(mu_);
    expired = ExpireLocked();
    auto it = goals_.find(id);
    // A goal still running parks this call in its waiting list; Change answers it when the goal
    // reaches a terminal state.
    if (it != goals_.end() && !IsTerminal(it->second.state)) {
      it->second.waiting.push_back(call);
      later = true;
    } else if (it != goals_.end()) {
      state = it->second.state;
      result = it->second.result->CloneMsg();
    }
  }
  if (expired) PublishStatus();
  if (later) return false;  // answered when the goal ends
  auto response = ts_.NewGetResultResponse(static_cast<std::int8_t>(state), result.get());
  ts_.GetResult().Response().AsCStruct(c_response, *response);
  return true;
}

bool ActionServer::HandleCancelGoal(const void* c_request, void* c_response) {
  action_msgs_srv::CancelGoal_Request request(types::kZeroValued);
  ts_.CancelGoal().Request().AsNativeStruct(request, c_request);
  if (callbacks_.on_cancel_request) callbacks_.on_cancel_request(request);
  // A declined request returns before any goal is looked at or changed.
  if (callbacks_.serve_cancel && !callbacks_.serve_cancel(request)) return false;
  const GoalID& id = request.GoalInfo.GoalId.Uuid;
  const std::chrono::nanoseconds stamp = StampOf(request.GoalInfo.Stamp);
  // A zero id means any goal and a zero stamp means any time; the four combinations choose goals
  // as ActionClient::CancelGoal describes.
  const bool any_id = IsZeroGoalID(id);
  const bool any_time = stamp.count() == 0;

  action_msgs_srv::CancelGoal_Response response(types::kZeroValued);
  std::vector<std::shared_ptr<ServerGoalHandle>> candidates;
  bool answered = false;
  bool expired;
  {
    std::lock_guard lock(mu_);
    expired = ExpireLocked();
    // With a specific id and a zero stamp, an unknown or ended goal is answered at once with its
    // error code; with a stamp, the search by time below still runs.
    if (!any_id) {
      auto it = goals_.find(id);
      if (it == goals_.end()) {
        if (any_time) response.ReturnCode = action_msgs_srv::CancelGoal_Response::ERROR_UNKNOWN_GOAL_ID;
        answered = any_time;
      } else if (IsTerminal(it->second.state)) {
        if (any_time) response.ReturnCode = action_msgs_srv::CancelGoal_Response::ERROR_GOAL_TERMINATED;
        answered = any_time;
      } else {
        candidates.push_back(it->second.handle);
      }
    }
    // The scan skips ended goals and the named goal, already a candidate. Example: zero id with
    // stamp 5 s takes every unended goal accepted at or before 5 s; id X with that stamp adds them
    // to X.
    if (!answered && (any_id || !any_time)) {
      for (const auto& goal_id : order_) {
        const Goal& g = goals_.at(goal_id);
        if (IsTerminal(g.state) || (!any_id && goal_id == id)) continue;
        if (any_id && any_time) {
          candidates.push_back(g.handle);
        } else if (!any_time && g.handle->accepted_at() <= stamp) {
          candidates.push_back(g.handle);
        }
      }
    }
  }

  if (expired) PublishStatus();
  if (!answered) {
    // Candidates are checked outside mu_: a goal whose state no longer allows cancel is skipped,
    // on_cancel may refuse, and Change can still fail if the goal ended in between.
    for (const auto& goal : candidates) {
      if (!Transition(goal->state(), GoalEvent::kCancelGoal)) continue;
      if (callbacks_.on_cancel && callbacks_.on_cancel(goal) != CancelResponse::kAccept) continue;
      if (!Change(goal->goal_id(), GoalEvent::kCancelGoal, nullptr).ok()) continue;  // ended meanwhile
      action_msgs_msg::GoalInfo info(types::kZeroValued);
      info.GoalId.Uuid = goal->goal_id();
      // Each goal now canceling is reported with its id and acceptance stamp split into seconds
      // and nanoseconds.
      types::SplitStamp(goal->accepted_at(), &info.Stamp.Sec, &info.Stamp.Nanosec);
      response.GoalsCanceling.push_back(std::move(info));
    }
    // When no goal moved to canceling, including when there were no candidates, the code is
    // rejected.
    response.ReturnCode = response.GoalsCanceling.empty()
                              ? action_msgs_srv::CancelGoal_Response::ERROR_REJECTED
                              : action_msgs_srv::CancelGoal_Response::ERROR_NONE;
  }
  // Every path reaching here answers, including the early error codes set under the lock.
  ts_.CancelGoal().Response().AsCStruct(c_response, response);
  return true;
}

core::Status ActionServer::Change(const GoalID& id, GoalEvent event, const types::Message* result) {
  std::shared_ptr<ServerGoalHandle> handle;
  std::vector<RequestId> waiting;
  GoalState state;
  std::unique_ptr<types::Message> kept;
  {
    std::lock_guard lock(mu_);
    auto it = goals_.find(id);
    if (it == goals_.end()) {
      return core::Error::Status(core::Code::kFailedPrecondition,
                                 "goal " + GoalIDText(id) + " is unknown to " + names_.action);
    }
    Goal& goal = it->second;
    // Transition gives the next state for this event, or none when the current state forbids it;
    // the goal is then left unchanged.
    auto next = Transition(goal.state, event);
    if (!next) {
      return core::Error::Status(core::Code::kFailedPrecondition, "goal " + GoalIDText(id) + " cannot " +
                                                                      std::string(GoalEventName(event)) +
                                                                      " when " + GoalStateName(goal.state));
    }
    if (IsTerminal(*next)) {
      // Terminal states need a result of exactly the action's Result type, compared by
      // type-support address; a missing or wrong result leaves the goal as it was.
      if (result == nullptr || &result->GetTypeSupport() != &ts_.Result()) {
        return core::Error::Status(
            core::Code::kInvalidArgument,
            "the result of " + names_.action + " must be a " + std::string(ts_.Result().Name()));
      }
      goal.result = result->CloneMsg();
      goal.ended = std::chrono::steady_clock::now();
      // The waiting calls move out under the lock, so none is answered twice, and kept is a
      // separate copy so the answers go out without holding mu_.
      waiting.swap(goal.waiting);
      kept = goal.result->CloneMsg();
    }
    goal.state = *next;
    state = *next;
    handle = goal.handle;
  }
  // The new status array goes out before any waiting result is sent.
  PublishStatus();
  for (const RequestId& call : waiting) SendResult(call, state, kept.get());
  // The context ends on an accepted cancel as well as on an end, so long work can stop as soon as
  // a cancel is accepted.
  if (event == GoalEvent::kCancelGoal || IsTerminal(state)) handle->end_();
  return {};
}

core::Status ActionServer::PublishFeedback(const GoalID& id, const types::Message& feedback) {
  std::unique_ptr<types::Message> message;
  try {
    // NewFeedbackMessage pairs the feedback with the goal id and throws TypeError for feedback of
    // the wrong type, returned here as InvalidArgument.
    message = ts_.NewFeedbackMessage(id, &feedback);
  } catch (const types::TypeError& e) {
    return core::Error::Status(core::Code::kInvalidArgument,
                               "feedback of type " + e.got() + " where " + e.expected() + " belongs");
  }
  types::CMessage c(ts_.FeedbackMessage());
  c.From(*message);
  return feedback_->Publish(c.get());
}

void ActionServer::PublishStatus() {
  // Held across both the snapshot and the publish, so arrays go out in the order their snapshots
  // were taken.
  std::lock_guard publishing(status_mu_);
  action_msgs_msg::GoalStatusArray array(types::kZeroValued);
  {
    std::lock_guard lock(mu_);
    (void)ExpireLocked();  // published right here
    for (const auto& id : order_) {
      const Goal& goal = goals_.at(id);
      action_msgs_msg::GoalStatus status(types::kZeroValued);
      status.GoalInfo.GoalId.Uuid = id;
      types::SplitStamp(goal.handle->accepted_at(), &status.GoalInfo.Stamp.Sec,
                        &status.GoalInfo.Stamp.Nanosec);
      status.Status = static_cast<std::int8_t>(goal.state);
      array.StatusList.push_back(std::move(status));
    }
  }
  types::CMessage c(ts_.GoalStatusArray());
  c.From(array);
  if (core::Status st = status_->Publish(c.get()); !st.ok()) {
    log::Errorf("ros: publishing the status of %s failed: %s", names_.action, st.message());
  }
}

void ActionServer::SendResult(const RequestId& to, GoalState state, const types::Message* result) {
  // A failure to send is only logged; the parked call has no other answer.
  auto response = ts_.NewGetResultResponse(static_cast<std::int8_t>(state), result);
  types::CMessage c(ts_.GetResult().Response());
  c.From(*response);
  if (core::Status st = get_result_->SendResponse(to, c.get()); !st.ok()) {
    log::Errorf("ros: sending a result on %s failed: %s", names_.action, st.message());
  }
}

// Removes from order_ and goals_ each ended goal whose end lies at least result_timeout back.
// Example: with 15 minutes, a goal ended 16 minutes ago is forgotten by the next request or status
// publication.
bool ActionServer::ExpireLocked() {
  const auto now = std::chrono::steady_clock::now();
  return 0 != std::erase_if(order_, [&](const GoalID& id) {
           auto it = goals_.find(id);
           const Goal& goal = it->second;
           // A goal that has not ended never expires, however old it is.
           if (!IsTerminal(goal.state) || now - goal.ended < options_.result_timeout) return false;
           goals_.erase(it);
           return true;
         });
}

}  // namespace ros
