/*
 * Validates ROS node names and namespaces, and expands topic and service names into fully
 * qualified form. The DDS topic names are then derived from that form by adding prefixes, plus a
 * suffix for service requests and replies. Expand resolves '~' to the node's full name, resolves
 * relative names against the namespace, and handles the {node}, {ns} and {namespace}
 * substitutions. It then checks the result with the same absolute-name rules that namespaces use.
 * Every failure is an InvalidArgument error that quotes the name and the rule it broke.
 */
#include "ros/names.h"

namespace ros::names {

namespace {

// The checks are plain ASCII ranges, so they do not depend on the locale, and non-ASCII bytes are
// never word characters.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }

core::Error Invalid(std::string what, std::string_view name, std::string why) {
  return core::Error::Status(core::Code::kInvalidArgument, "invalid " + std::move(what) + " '" +
                                                               std::string(name) + "': " + std::move(why));
}

// Checks an absolute name: "/" alone, or '/'-separated tokens of word characters, none empty and
// none starting with a digit.
core::Status ValidateAbsolute(const char* what, std::string_view name, bool allow_root) {
  if (name.empty() || name[0] != '/') return Invalid(what, name, "must start with '/'");
  // The bare root is accepted only when allow_root is set, which holds for namespaces and not for
  // topic or service names.
  if (name == "/") {
    if (allow_root) return {};
    return Invalid(what, name, "must name something below '/'");
  }
  if (name.back() == '/') return Invalid(what, name, "must not end with '/'");
  if (name.size() > kMaxFullNameLength) {
    return Invalid(what, name, "longer than " + std::to_string(kMaxFullNameLength) + " characters");
  }
  // The loop starts at 1 because name[0] is known to be '/'; for example, "/a/1b" fails at '1' and
  // "/a//b" fails at the second '/'.
  for (std::size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/') {
      if (name[i - 1] == '/') return Invalid(what, name, "must not contain '//'");
    } else if (!IsWordChar(c)) {
      return Invalid(what, name, "may contain only letters, digits, '_' and '/'");
    } else if (IsDigit(c) && name[i - 1] == '/') {
      return Invalid(what, name, "a part must not start with a digit");
    }
  }
  return {};
}

}  // namespace

core::Status ValidateNodeName(std::string_view name) {
  if (name.empty()) return Invalid("node name", name, "must not be empty");
  if (name.size() > kMaxNodeNameLength) return Invalid("node name", name, "longer than 255 characters");
  for (char c : name) {
    if (!IsWordChar(c)) return Invalid("node name", name, "may contain only letters, digits and '_'");
  }
  // A leading digit is checked only after every character has passed, so "1a!" reports the bad
  // character rather than the digit.
  if (IsDigit(name[0])) return Invalid("node name", name, "must not start with a digit");
  return {};
}

core::Status ValidateNamespace(std::string_view ns) { return ValidateAbsolute("namespace", ns, true); }

core::Result<std::string> NormalizeNamespace(std::string_view ns) {
  // A missing leading slash is added, so "robot" becomes "/robot" and "" becomes "/", the valid
  // root.
  std::string out = ns.empty() || ns[0] != '/' ? "/" + std::string(ns) : std::string(ns);
  if (auto st = ValidateNamespace(out); !st.ok()) return st.error();
  return out;
}

core::Result<std::string> Expand(std::string_view name, std::string_view node_name,
                                 std::string_view node_namespace) {
  if (name.empty()) return Invalid("topic or service name", name, "must not be empty");
  const std::string ns(node_namespace);
  // With namespace "/" and node "talker" this gives "/talker"; with "/robot" it gives
  // "/robot/talker".
  const std::string node_fq = ns == "/" ? "/" + std::string(node_name) : ns + "/" + std::string(node_name);
  std::string out;
  std::size_t i = 0;
  if (name[0] == '~') {
    // "~" alone expands to the node's full name; in "~/scan" the loop copies "/scan" from index 1
    // after it.
    if (name.size() > 1 && name[1] != '/')
      return Invalid("topic or service name", name, "'~' must be followed by '/'");
    out = node_fq;
    i = 1;
  } else if (name[0] != '/' && name[0] != '{') {
    // A relative name starts from the namespace: "chatter" in "/robot" builds "/robot/chatter".
    out = ns == "/" ? "/" : ns + "/";
  }
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '{') {
      const std::size_t close = name.find('}', i);
      if (close == std::string_view::npos) return Invalid("topic or service name", name, "unclosed '{'");
      const std::string_view key = name.substr(i + 1, close - i - 1);
      if (key == "node") {
        out += node_name;
      } else if (key == "ns" || key == "namespace") {
        // The root namespace followed by '/' must not make "//".
        const bool root_then_slash = ns == "/" && close + 1 < name.size() && name[close + 1] == '/';
        out += root_then_slash ? "" : ns;
      } else {
        return Invalid("topic or service name", name, "unknown substitution '{" + std::string(key) + "}'");
      }
      // Setting i to close makes the loop's ++i continue after the '}'.
      i = close;
    } else if (c == '~') {
      return Invalid("topic or service name", name, "'~' is allowed only at the start");
    } else {
      out += c;
    }
  }
  // A name that began with a substitution is relative unless the substitution made it absolute.
  if (out.empty() || out[0] != '/') out = (ns == "/" ? "/" : ns + "/") + out;
  // This final check also covers text produced by substitutions; for example, "{node}" in "/"
  // becomes "talker", then "/talker", which passes.
  if (auto st = ValidateAbsolute("topic or service name", out, false); !st.ok()) return st.error();
  return out;
}

// The "rt", "rq" and "rr" prefixes mark topics, requests and replies; service "/add" maps to
// "rq/addRequest" and "rr/addReply".
std::string TopicName(std::string_view fq) { return "rt" + std::string(fq); }
std::string RequestName(std::string_view fq) { return "rq" + std::string(fq) + "Request"; }
std::string ReplyName(std::string_view fq) { return "rr" + std::string(fq) + "Reply"; }

}  // namespace ros::names
