// The simulated arm's scripts in their command-line form, and the text form of the messages it
// records.

#include "script.h"

#include <gtest/gtest.h>
#include <rosidl_runtime_c/primitives_sequence_functions.h>
#include <rosidl_runtime_c/string_functions.h>
#include <sensor_msgs/msg/joint_state.h>
#include <varnel_protocol/srv/task_center_srv.h>

#include "message_text.h"

namespace {

using namespace std::chrono_literals;
using sim_arm::Answer;

TEST(Script, AnswersReadFromTheirTextForm) {
  struct Case {
    std::string spec;
    Answer::Kind kind;
    std::string message;
    std::chrono::milliseconds delay, jitter;
    std::string text;
  };
  // Options follow the kind word in any order. message takes everything after its '=' including
  // later commas, so it comes last. AnswerText writes delay and jitter as "after D+J ms" and
  // leaves out an empty message.
  const std::vector<Case> cases = {
      {"ok", Answer::Kind::kSuccess, "", 0ms, 0ms, "ok"},
      {"silent", Answer::Kind::kSilent, "", 0ms, 0ms, "silent"},
      {"fail,delay=200,message=arm busy, try later", Answer::Kind::kFailure, "arm busy, try later", 200ms,
       0ms, "fail \"arm busy, try later\" after 200 ms"},
      {"ok,jitter=30,delay=10", Answer::Kind::kSuccess, "", 10ms, 30ms, "ok after 10+30 ms"},
      {"fail,message=", Answer::Kind::kFailure, "", 0ms, 0ms, "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto a = sim_arm::ParseAnswer(c.spec);
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->message, c.message);
    EXPECT_EQ(a->delay, c.delay);
    EXPECT_EQ(a->jitter, c.jitter);
    EXPECT_EQ(sim_arm::AnswerText(*a), c.text);
  }
  // An empty spec, an unknown kind, a negative, non-numeric or empty delay, an unknown key and an
  // empty option between commas are each rejected as an invalid argument.
  for (std::string bad :
       {"", "maybe", "ok,delay=-1", "ok,delay=x", "ok,delay=", "ok,speed=3", "ok,,delay=1"}) {
    SCOPED_TRACE(bad);
    auto a = sim_arm::ParseAnswer(bad);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().code(), core::Code::kInvalidArgument);
  }

  // The service name ends at the first '=': "*" names every service, and any further '=' stay in
  // the answer's message. An empty name, or no '=' at all, is rejected.
  auto all = sim_arm::ParseServiceAnswer("*=silent");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->first, "*");
  auto one = sim_arm::ParseServiceAnswer("/do_task=fail,message=a=b");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->first, "/do_task");
  EXPECT_EQ(one->second.message, "a=b");
  EXPECT_FALSE(sim_arm::ParseServiceAnswer("=ok").ok());
  EXPECT_FALSE(sim_arm::ParseServiceAnswer("/do_task").ok());
}

TEST(Script, TasksReadFromTheirTextForm) {
  auto reject = sim_arm::ParseTask("reject");
  ASSERT_TRUE(reject.ok());
  EXPECT_TRUE(reject->reject);
  EXPECT_EQ(sim_arm::TaskText(*reject), "rejected");

  // As with answers, message is last and keeps its comma; TaskText spells out the run time,
  // stages, failure code and message.
  auto task = sim_arm::ParseTask("accept,run=60000,stages=10,fail,code=-7,message=no brush, sorry");
  ASSERT_TRUE(task.ok()) << task.error().message();
  EXPECT_FALSE(task->reject);
  EXPECT_EQ(task->run_time, 60000ms);
  EXPECT_EQ(task->stages, 10);
  EXPECT_TRUE(task->fail);
  EXPECT_EQ(task->code, -7);
  EXPECT_EQ(task->message, "no brush, sorry");
  EXPECT_EQ(sim_arm::TaskText(*task),
            "accepted, runs 60000 ms in 10 stages, then fails with code -7 \"no brush, sorry\"");
  // A default Task reads as 200 ms in 2 stages ending in success, which the later texts build on.
  EXPECT_EQ(sim_arm::TaskText(sim_arm::Task{}), "accepted, runs 200 ms in 2 stages, then succeeds");
  EXPECT_FALSE(task->refuse_cancel);
  auto kept = sim_arm::ParseTask("accept,nocancel");
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_TRUE(kept->refuse_cancel);
  EXPECT_EQ(sim_arm::TaskText(*kept),
            "accepted, runs 200 ms in 2 stages, then succeeds, refuses cancel requests");
  // silentcancel is parsed alongside nocancel and adds its own clause after the refusal; kept,
  // parsed without it, keeps silent_cancel false.
  auto mute = sim_arm::ParseTask("accept,nocancel,silentcancel");
  ASSERT_TRUE(mute.ok()) << mute.error().message();
  EXPECT_TRUE(mute->silent_cancel);
  EXPECT_FALSE(kept->silent_cancel);
  EXPECT_EQ(
      sim_arm::TaskText(*mute),
      "accepted, runs 200 ms in 2 stages, then succeeds, refuses cancel requests, leaves cancel requests "
      "for it alone unanswered");
  // winddown and decide take milliseconds, and each adds a clause, wind-down before decide.
  auto slow = sim_arm::ParseTask("accept,winddown=1500,decide=300");
  ASSERT_TRUE(slow.ok()) << slow.error().message();
  EXPECT_EQ(slow->wind_down, 1500ms);
  EXPECT_EQ(slow->decide, 300ms);
  EXPECT_EQ(
      sim_arm::TaskText(*slow),
      "accepted, runs 200 ms in 2 stages, then succeeds, ends 1500 ms after a cancel, decided 300 ms after "
      "the goal");

  // stages=1001 shows that stages has an upper bound, and reject takes no options, unlike accept.
  for (std::string bad : {"", "later", "accept,run=soon", "accept,winddown=soon",
                          "accept,decide=", "accept,stages=1001", "accept,code=", "reject,fast"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(sim_arm::ParseTask(bad).ok());
  }
}

// MessageText walks a message through its type support and writes all its members on one line:
// nested messages in braces, sequences in brackets, strings quoted. Each test message is created
// and destroyed through its generated functions.
TEST(MessageText, EveryKindOfMemberInOneLine) {
  auto* request = varnel_protocol__srv__TaskCenterSrv_Request__create();
  request->model_id = 7;
  request->cmd = -508;
  // uint8 values print as decimal numbers, so 0 and 255 check both ends of the range.
  ASSERT_TRUE(rosidl_runtime_c__uint8__Sequence__init(&request->biz_data, 3));
  request->biz_data.data[0] = 0;
  request->biz_data.data[1] = 16;
  request->biz_data.data[2] = 255;
  EXPECT_EQ(
      sim_arm::MessageText(ROSIDL_GET_MSG_TYPE_SUPPORT(varnel_protocol, srv, TaskCenterSrv_Request), request),
      "{model_id: 7, cmd: -508, biz_data: [0, 16, 255]}");
  varnel_protocol__srv__TaskCenterSrv_Request__destroy(request);

  auto* joints = sensor_msgs__msg__JointState__create();
  joints->header.stamp.sec = 12;
  joints->header.stamp.nanosec = 5;
  // The quote, the newline and the control byte come out escaped as backslash-quote, backslash-n
  // and backslash-x01 inside the quoted string.
  ASSERT_TRUE(rosidl_runtime_c__String__assign(&joints->header.frame_id, "a \"quoted\"\nline\x01"));
  // There are two names but only the first is assigned: the second stays an empty string and
  // prints as "". velocity and effort, never initialised, print as [].
  ASSERT_TRUE(rosidl_runtime_c__String__Sequence__init(&joints->name, 2));
  ASSERT_TRUE(rosidl_runtime_c__String__assign(&joints->name.data[0], "joint1"));
  ASSERT_TRUE(rosidl_runtime_c__double__Sequence__init(&joints->position, 2));
  joints->position.data[0] = 0.1;
  // Doubles print in a %g-like form, so -2e-5 appears as -2e-05.
  joints->position.data[1] = -2e-5;
  EXPECT_EQ(sim_arm::MessageText(ROSIDL_GET_MSG_TYPE_SUPPORT(sensor_msgs, msg, JointState), joints),
            "{header: {stamp: {sec: 12, nanosec: 5}, frame_id: \"a \\\"quoted\\\"\\nline\\x01\"}, "
            "name: [\"joint1\", \"\"], position: [0.1, -2e-05], velocity: [], effort: []}");
  sensor_msgs__msg__JointState__destroy(joints);
}

}  // namespace
