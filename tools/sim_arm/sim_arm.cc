// The simulated arm's life, its services and its observations; the task action is in tasks.cc,
// the topics in topics.cc.
#include "sim_arm.h"

#include <std_srvs/srv/set_bool.h>

#include "geometry_msgs/native/register.h"
#include "message_text.h"
#include "rosidl/c_message.h"
#include "sensor_msgs/native/register.h"
#include "std_msgs/native/register.h"
#include "std_srvs/native/register.h"
#include "std_srvs/native/srv/set_bool.h"
#include "varnel_protocol/native/register.h"
#include "varnel_protocol/native/srv/jog_move.h"
#include "varnel_protocol/native/srv/jog_position_move.h"
#include "varnel_protocol/native/srv/task_center_srv.h"

namespace sim_arm {

// Topic samples have an empty outcome, so they print without the arrow, e.g. "topic
// /robot/servo_ctrl_topic {data: 42}".
std::string Observation::Line() const {
  std::string line = kind + " " + name;
  if (!detail.empty()) line += " " + detail;
  if (!outcome.empty()) line += " -> " + outcome;
  return line;
}

namespace {

// The answer texts and codes of the four service types.
template <class Response>
Response& As(types::Message& m) {
  return types::MessageCast<Response>(m, Response().GetTypeSupport());
}

void FillSetBool(bool ok, const std::string& text, types::Message& m) {
  auto& r = As<std_srvs_srv::SetBool_Response>(m);
  r.Success = ok;
  r.Message = text;
}

void FillJogMove(bool ok, const std::string& text, types::Message& m) {
  auto& r = As<varnel_protocol_srv::JogMove_Response>(m);
  // The jog and task-center responses use 0 for success and 1 for failure, the reverse sense of
  // SetBool's flag.
  r.Success = ok ? 0 : 1;
  r.Message = text;
}

void FillJogPositionMove(bool ok, const std::string& text, types::Message& m) {
  auto& r = As<varnel_protocol_srv::JogPositionMove_Response>(m);
  r.Success = ok ? 0 : 1;
  r.Message = text;
}

void FillTaskCenter(bool ok, const std::string& text, types::Message& m) {
  auto& r = As<varnel_protocol_srv::TaskCenterSrv_Response>(m);
  r.Status = ok ? 0 : 1;
  r.Errmsg = text;
}

bool SetBoolData(const void* c_request) {
  return static_cast<const std_srvs__srv__SetBool_Request*>(c_request)->data;
}

}  // namespace

core::Result<std::unique_ptr<SimArm>> SimArm::Start(Options options) {
  // Fills in every introspection table here, before the spinner's thread reads any.
  varnel_protocol::RegisterAll();
  std_srvs::RegisterAll();
  std_msgs::RegisterAll();
  sensor_msgs::RegisterAll();
  geometry_msgs::RegisterAll();

  // Any early return below destroys the half-built arm; its destructor checks spinner_ and stop_
  // and touches node_ only for topics already in listening_.
  std::unique_ptr<SimArm> arm(new SimArm(std::move(options)));
  // life_ ends when the destructor calls stop_; the state thread, the task runs and the decide
  // waits all wait on it.
  auto [life, stop] = core::Context::WithCancel(core::Context::Background());
  arm->life_ = life;
  arm->stop_ = stop;
  auto context = ros::Context::Create(
      {.domain_id = arm->options_.domain_id, .arguments = {"--ros-args", "--log-level", "INFO"}});
  if (!context.ok()) return context.error();
  arm->context_ = *context;
  auto node = ros::Node::Create(arm->context_, arm->options_.node_name);
  if (!node.ok()) return node.error();
  arm->node_ = *node;
  arm->scheduler_ = std::make_unique<Scheduler>();

  SimArm* self = arm.get();
  const auto& set_bool = std_srvs_srv::SetBoolTypeSupport::Instance();
  // Every entry of the list is built, and so every server is created, before the loop checks any
  // status; the first failure in list order is returned.
  for (core::Status st : {
           arm->Serve(names::kDoTask, varnel_protocol_srv::TaskCenterSrvTypeSupport::Instance(),
                      FillTaskCenter, nullptr),
           arm->Serve(names::kEstop, set_bool, FillSetBool,
                      [self](const void* req) {
                        std::lock_guard lock(self->state_mu_);
                        // Effects run only for answers scripted as success, so a failed estop call
                        // leaves lock as it was.
                        self->state_.lock = SetBoolData(req);
                      }),
           arm->Serve(names::kCanfdOpen, set_bool, FillSetBool,
                      [self](const void* req) {
                        std::lock_guard lock(self->state_mu_);
                        self->state_.model = SetBoolData(req) ? 1 : 0;
                      }),
           arm->Serve(names::kArmSavePose, set_bool, FillSetBool, nullptr),
           arm->Serve(names::kForceFeedback, set_bool, FillSetBool, nullptr),
           arm->Serve(names::kJogMove, varnel_protocol_srv::JogMoveTypeSupport::Instance(), FillJogMove,
                      nullptr),
           arm->Serve(names::kJogPositionMove, varnel_protocol_srv::JogPositionMoveTypeSupport::Instance(),
                      FillJogPositionMove, nullptr),
           arm->ServeTasks(),
           arm->ListenToControlTopics(),
           arm->AdvertiseStateTopics(),
       }) {
    if (!st.ok()) return st.error();
  }

  arm->spinner_ = std::make_unique<ros::Spinner>(arm->node_);
  if (arm->options_.state_interval.count() > 0) {
    arm->state_thread_ = core::Thread([self](std::stop_token halt) {
      // Waits first, so the first sample goes out one interval after start; a true result from
      // WaitFor, as when life_ ends, stops the loop.
      while (!halt.stop_requested() && !self->life_->WaitFor(self->options_.state_interval)) {
        (void)self->PublishState();  // nobody to tell; a sample lost now is sent again soon
      }
    });
  }
  return arm;
}

SimArm::~SimArm() {
  // Nothing new comes in, then everything that answers or publishes later stops.
  if (spinner_) spinner_->Stop();
  for (auto key : listening_) node_->spin_set().Remove(key);  // they hold the node
  // Ending life_ here wakes the state thread, every task run and any decide wait before the joins
  // below.
  if (stop_) stop_();
  state_thread_.Stop();
  {
    std::lock_guard lock(runs_mu_);
    runs_.clear();  // each thread ends with life_
  }
  // Comes last, so replies still pending in it are dropped without being sent.
  scheduler_.reset();
}

core::Status SimArm::Serve(std::string_view name, const types::ServiceTypeSupport& ts,
                           std::function<void(bool, const std::string&, types::Message&)> fill,
                           std::function<void(const void*)> effect) {
  // Each Service lives in its own heap block, so the raw pointer that the server callback captures
  // stays valid while more services are added.
  auto service =
      std::make_unique<Service>(Service{std::string(name), ts, std::move(fill), std::move(effect), nullptr});
  Service* raw = service.get();
  // Only the DDS name carries the prefix; Service.name, and with it scripts and observations,
  // stays bare.
  auto server = ros::ServiceServer::Create(node_, options_.prefix + std::string(name), ts.TypeSupport(),
                                           [this, raw](const ros::RequestId& id, const void* req,
                                                       void* resp) { return Handle(*raw, id, req, resp); });
  if (!server.ok()) return server.error();
  service->server = std::move(*server);
  services_.push_back(std::move(service));
  return {};
}

// Returns true when the reply has been written into response now, and false when it goes out later
// from the scheduler or, for a silent answer, never.
bool SimArm::Handle(Service& service, const ros::RequestId& id, const void* request, void* response) {
  const std::string text = MessageText(service.ts.Request().TypeSupport(), request);
  // The answer is looked up per request, so SetAnswer affects only calls that arrive after it.
  const Answer answer = AnswerFor(service.name);
  Observe({"call", service.name, text, AnswerText(answer)});
  // A silent call is still observed, but its effect does not run.
  if (answer.kind == Answer::Kind::kSilent) return false;

  const bool ok = answer.kind == Answer::Kind::kSuccess;
  // The effect runs at request time even when the reply is delayed, so the state changes before
  // the caller hears back.
  if (ok && service.effect) service.effect(request);
  std::shared_ptr<types::Message> reply = service.ts.Response().New();
  // Reply text: the scripted message if there is one; otherwise, on success, the request's own
  // text (e.g. "{data: true}"), and on failure "scripted failure".
  service.fill(ok, !answer.message.empty() ? answer.message : ok ? text : "scripted failure", *reply);

  auto delay = std::chrono::steady_clock::duration(answer.delay);
  if (answer.jitter.count() > 0) {
    // Adds 0 to jitter ms with both ends included: delay 200 and jitter 50 give 200 to 250 ms.
    delay += std::chrono::milliseconds(
        std::uniform_int_distribution<std::int64_t>(0, answer.jitter.count())(jitter_));
  }
  if (delay.count() == 0) {
    service.ts.Response().AsCStruct(response, *reply);
    return true;
  }
  // A weak reference lets a reply that falls due after the server is gone be dropped rather than
  // sent.
  std::weak_ptr<ros::ServiceServer> server = service.server;
  scheduler_->After(delay, [server, id, reply, &ts = service.ts] {
    auto s = server.lock();
    if (!s) return;
    types::CMessage c(ts.Response());
    c.From(*reply);
    (void)s->SendResponse(id, c.get());  // the layer logs a failure
  });
  return false;
}

Answer SimArm::AnswerFor(const std::string& service) const {
  std::lock_guard lock(script_mu_);
  auto it = answers_.find(service);
  // An unscripted service answers success with the default text.
  return it == answers_.end() ? Answer::Success() : it->second;
}

void SimArm::SetAnswer(std::string_view service, const Answer& answer) {
  std::lock_guard lock(script_mu_);
  if (service == "*") {
    // Expands to one entry for each service already served, and each entry can be overwritten by a
    // later per-service setting.
    for (const auto& s : services_) answers_[s->name] = answer;
  } else {
    answers_[std::string(service)] = answer;
  }
}

void SimArm::SetTask(const Task& task) {
  std::lock_guard lock(script_mu_);
  task_ = task;
}

void SimArm::Observe(Observation observation) {
  // Held across storing and the callback, so on_observation sees observations in the same order as
  // records_; a slow callback holds up every thread that observes.
  std::lock_guard order(observe_mu_);
  if (options_.keep_observations) {
    {
      std::lock_guard lock(records_mu_);
      records_.push_back(observation);
    }
    records_cv_.notify_all();
  }
  if (options_.on_observation) options_.on_observation(observation);
}

std::vector<Observation> SimArm::Observations() const {
  std::lock_guard lock(records_mu_);
  return records_;
}

std::vector<Observation> SimArm::ObservationsOf(std::string_view name) const {
  std::lock_guard lock(records_mu_);
  std::vector<Observation> out;
  for (const auto& o : records_) {
    if (o.name == name) out.push_back(o);
  }
  return out;
}

std::vector<Observation> SimArm::WaitFor(std::string_view name, std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(records_mu_);
  auto matching = [&] {
    std::vector<Observation> out;
    for (const auto& o : records_) {
      if (o.name == name) out.push_back(o);
    }
    return out;
  };
  std::vector<Observation> found;
  // The predicate is checked before any wait, so if enough records are already present it returns
  // at once; on timeout the found list may be shorter than count.
  records_cv_.wait_for(lock, timeout, [&] {
    found = matching();
    return found.size() >= count;
  });
  return found;
}

void SimArm::ClearObservations() {
  std::lock_guard lock(records_mu_);
  records_.clear();
}

ArmState SimArm::state() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

void SimArm::SetState(const ArmState& state) {
  std::lock_guard lock(state_mu_);
  state_ = state;
}

}  // namespace sim_arm
