#pragma once

// What the simulated arm answers: per service a scripted answer, for the arm task action a scripted
// task. Both have a short text form for the command line:
//
//   answer:  ok | fail | silent   then, comma-separated:  delay=MS  jitter=MS  message=TEXT
//   task:    accept | reject      then, comma-separated:  run=MS  stages=N  fail  code=N  nocancel
//                                                         silentcancel  winddown=MS  decide=MS
//                                                         message=TEXT
//
// `message=` comes last and takes the rest of the text, commas included:
//   "fail,delay=200,message=arm busy, try later"   "accept,run=60000,stages=10"   "reject"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/status.h"

namespace sim_arm {

struct Answer {
  enum class Kind { kSuccess, kFailure, kSilent };

  Kind kind = Kind::kSuccess;
  // The reply's text. Empty: on success the text form of the request, on failure "scripted failure".
  std::string message;
  // The reply goes out this much after the request, plus up to `jitter` more chosen at random per
  // call (so that concurrent calls are answered out of order).
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds jitter{0};

  static Answer Success(std::string message = "") { return {Kind::kSuccess, std::move(message), {}, {}}; }
  static Answer Failure(std::string message = "") { return {Kind::kFailure, std::move(message), {}, {}}; }
  // Never answers.
  static Answer Silent() { return {Kind::kSilent, "", {}, {}}; }
  Answer After(std::chrono::milliseconds d, std::chrono::milliseconds j = {}) const {
    Answer a = *this;
    a.delay = d;
    a.jitter = j;
    return a;
  }
};

struct Task {
  bool reject = false;
  // How long an accepted task runs; its feedback (run_stage 1, 2, ...) is spread over that time.
  std::chrono::milliseconds run_time{200};
  int stages = 2;
  // The result: status true and code 0, or with `fail` status false and `code`; errmsg `message`.
  // A failed task ends aborted, a cancelled one canceled (status false, errmsg "task canceled").
  bool fail = false;
  std::int32_t code = 1;
  std::string message;
  // Cancel requests leave the task running (the arm answers them without this goal).
  bool refuse_cancel = false;
  // A cancel request that names this goal alone gets no answer at all, and changes nothing; a cancel
  // of every goal is answered as ever.
  bool silent_cancel = false;
  // How long an accepted cancel takes to end the task; meanwhile the goal is canceling, and cancel
  // requests find nothing left to cancel in it.
  std::chrono::milliseconds wind_down{0};
  // How long the arm takes to accept or reject the goal, serving no other request meanwhile (a
  // cancel sent then is served right after the goal).
  std::chrono::milliseconds decide{0};
};

core::Result<Answer> ParseAnswer(std::string_view spec);
core::Result<Task> ParseTask(std::string_view spec);
// "SERVICE=SPEC" of the command line; SERVICE "*" stands for every service.
core::Result<std::pair<std::string, Answer>> ParseServiceAnswer(std::string_view text);

// Short forms for observation lines: `ok`, `fail "arm busy"`, `silent`, `ok after 200 ms`.
std::string AnswerText(const Answer& answer);
std::string TaskText(const Task& task);

}  // namespace sim_arm
