/*
 * Turns the command-line text forms of an answer or a task into Answer and Task values, and those
 * values back into short readable lines. A spec is first split into items: the first names the
 * kind, and each later one is a flag or a key=value setting. Any unknown or malformed item fails
 * the whole parse with an invalid-argument error that quotes the spec.
 */
#include "script.h"

#include <charconv>
#include <vector>

namespace sim_arm {

namespace {

// The message quotes the spec first, e.g. "maybe": an answer starts with ok, fail or silent.
core::Error Bad(std::string_view spec, const std::string& why) {
  return core::Error::Status(core::Code::kInvalidArgument, "\"" + std::string(spec) + "\": " + why);
}

// The comma-separated items of a spec; an item "message=..." takes the rest.
std::vector<std::string_view> Items(std::string_view spec) {
  std::vector<std::string_view> items;
  while (!spec.empty()) {
    // Checked only at an item's start, so "fail,delay=200,message=a, b" gives fail, delay=200 and
    // message=a, b; a message item is therefore always the last one.
    if (spec.starts_with("message=")) {
      items.push_back(spec);
      break;
    }
    const std::size_t comma = spec.find(',');
    items.push_back(spec.substr(0, comma));
    // A trailing comma adds no empty item ("ok," gives just ok), but "," alone gives one empty
    // item, which then fails as an unknown kind.
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return items;
}

template <class T>
bool Number(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed and must fit T, so "12ms" and out-of-range values fail.
  return ec == std::errc() && end == text.data() + text.size();
}

// "key=value" with a non-negative millisecond or count value.
bool Setting(std::string_view item, std::string_view key, std::int64_t& value) {
  // The character right after the key must be '=', so "delayed=5" does not match delay; "delay="
  // passes here but then fails in Number on the empty value.
  if (!item.starts_with(key) || item.size() <= key.size() || item[key.size()] != '=') return false;
  return Number(item.substr(key.size() + 1), value) && value >= 0;
}

}  // namespace

core::Result<Answer> ParseAnswer(std::string_view spec) {
  const auto items = Items(spec);
  if (items.empty()) return Bad(spec, "empty answer");
  Answer a;
  if (items[0] == "ok") {
    a.kind = Answer::Kind::kSuccess;
  } else if (items[0] == "fail") {
    a.kind = Answer::Kind::kFailure;
  } else if (items[0] == "silent") {
    a.kind = Answer::Kind::kSilent;
  } else {
    return Bad(spec, "an answer starts with ok, fail or silent");
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::int64_t v = 0;
    if (items[i].starts_with("message=")) {
      // Skips the eight characters of "message="; an empty message keeps the default reply text.
      a.message = std::string(items[i].substr(8));
    } else if (Setting(items[i], "delay", v)) {
      a.delay = std::chrono::milliseconds(v);
    } else if (Setting(items[i], "jitter", v)) {
      a.jitter = std::chrono::milliseconds(v);
    } else {
      return Bad(spec, "unknown item \"" + std::string(items[i]) + "\"");
    }
  }
  return a;
}

core::Result<Task> ParseTask(std::string_view spec) {
  const auto items = Items(spec);
  if (items.empty()) return Bad(spec, "empty task");
  Task t;
  if (items[0] == "accept") {
    t.reject = false;
  } else if (items[0] == "reject") {
    t.reject = true;
  } else {
    return Bad(spec, "a task starts with accept or reject");
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::int64_t v = 0;
    std::int32_t code = 0;
    if (items[i].starts_with("message=")) {
      t.message = std::string(items[i].substr(8));
    } else if (items[i] == "fail") {
      t.fail = true;
    } else if (items[i] == "nocancel") {
      t.refuse_cancel = true;
    } else if (items[i] == "silentcancel") {
      t.silent_cancel = true;
    } else if (Setting(items[i], "winddown", v)) {
      t.wind_down = std::chrono::milliseconds(v);
    } else if (Setting(items[i], "decide", v)) {
      t.decide = std::chrono::milliseconds(v);
    } else if (Setting(items[i], "run", v)) {
      t.run_time = std::chrono::milliseconds(v);
    } else if (Setting(items[i], "stages", v) && v <= 1000) {
      t.stages = static_cast<int>(v);
    } else if (items[i].starts_with("code=") && Number(items[i].substr(5), code)) {
      t.code = code;
    } else {
      return Bad(spec, "unknown item \"" + std::string(items[i]) + "\"");
    }
  }
  return t;
}

core::Result<std::pair<std::string, Answer>> ParseServiceAnswer(std::string_view text) {
  const std::size_t eq = text.find('=');
  // Splits at the first '=', so "svc=ok,message=a=b" keeps the whole rest as the answer; an empty
  // service name is refused.
  if (eq == std::string_view::npos || eq == 0) return Bad(text, "expected SERVICE=ANSWER");
  auto answer = ParseAnswer(text.substr(eq + 1));
  if (!answer.ok()) return answer.error();
  return std::pair{std::string(text.substr(0, eq)), std::move(*answer)};
}

std::string AnswerText(const Answer& answer) {
  std::string out;
  switch (answer.kind) {
    case Answer::Kind::kSuccess:
      out = "ok";
      break;
    case Answer::Kind::kFailure:
      out = "fail";
      break;
    case Answer::Kind::kSilent:
      // A silent answer's text leaves out any message and timing.
      return "silent";
  }
  if (!answer.message.empty()) out += " \"" + answer.message + "\"";
  // Delay 200 with jitter 50 reads "after 200+50 ms"; jitter alone still prints the zero delay, as
  // "after 0+50 ms".
  if (answer.delay.count() != 0 || answer.jitter.count() != 0) {
    out += " after " + std::to_string(answer.delay.count());
    if (answer.jitter.count() != 0) out += "+" + std::to_string(answer.jitter.count());
    out += " ms";
  }
  return out;
}

std::string TaskText(const Task& task) {
  // A rejected task shows nothing else, not even its decide time.
  if (task.reject) return "rejected";
  std::string out = "accepted, runs " + std::to_string(task.run_time.count()) + " ms in " +
                    std::to_string(task.stages) + " stages, then ";
  out += task.fail ? "fails with code " + std::to_string(task.code) : std::string("succeeds");
  if (!task.message.empty()) out += " \"" + task.message + "\"";
  if (task.refuse_cancel) out += ", refuses cancel requests";
  if (task.silent_cancel) out += ", leaves cancel requests for it alone unanswered";
  if (task.wind_down.count() != 0) {
    out += ", ends " + std::to_string(task.wind_down.count()) + " ms after a cancel";
  }
  if (task.decide.count() != 0) out += ", decided " + std::to_string(task.decide.count()) + " ms after the goal";
  return out;
}

}  // namespace sim_arm
