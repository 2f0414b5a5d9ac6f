/*
 * Parses single-dash style command-line options into strings the caller owns, and renders the
 * usage listing. String records each option and writes its default into the target at once. Parse
 * walks the arguments in order, writes each value through the recorded pointer, and keeps whatever
 * follows the options in rest_. Usage sorts the options by name for display. Find searches
 * linearly, so when two options share a name, the one defined first wins.
 */
#include "server/flags.h"

#include <algorithm>

#include "log/format.h"

namespace server {
namespace {

// The value's name from the back-quoted word of `usage`, and the usage without the back-quotes.
// Without back-quotes a text option's value is called "string".
std::pair<std::string, std::string> UnquoteUsage(const std::string& usage) {
  // Example: "set configuration `file`" gives the name "file" and the text "set configuration
  // file"; an unclosed back-quote is left as plain text.
  const std::size_t open = usage.find('`');
  if (open != std::string::npos) {
    const std::size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      std::string text = usage.substr(0, open) + name + usage.substr(close + 1);
      return {name, text};
    }
  }
  return {"string", usage};
}

}  // namespace

void FlagSet::String(std::string name, std::string default_value, std::string usage, std::string* target) {
  *target = default_value;
  flags_.push_back(Flag{std::move(name), std::move(default_value), std::move(usage), target});
}

const FlagSet::Flag* FlagSet::Find(std::string_view name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

std::string FlagSet::Usage() const {
  std::vector<const Flag*> sorted;
  for (const Flag& flag : flags_) sorted.push_back(&flag);
  // Sorting pointers leaves flags_ in definition order, which Find relies on.
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string out = "Usage of " + program_ + ":\n";
  for (const Flag* flag : sorted) {
    auto [value_name, text] = UnquoteUsage(flag->usage);
    std::string line = "  -" + flag->name;
    // The value name is empty only for an empty back-quoted word, since text without back-quotes
    // gets "string"; so only such a one-letter option, "  -c", keeps its usage on the same line.
    if (!value_name.empty()) line += " " + value_name;
    // A one-letter option without a value name fits on its line; anything longer gets its own.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : text) {
      line += c;
      // Each newline in the usage is followed by the same indent, so continuation lines line up.
      if (c == '\n') line += "    \t";
    }
    if (!flag->default_value.empty()) line += " (default " + logging::Quoted(flag->default_value) + ")";
    out += line + "\n";
  }
  return out;
}

FlagSet::Outcome FlagSet::Parse(std::span<const std::string> args, std::string& message) {
  rest_.clear();
  message.clear();
  // Every error message ends with the full usage listing.
  auto fail = [&](std::string error) {
    message = error + "\n" + Usage();
    return Outcome::kError;
  };

  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-", or any argument not starting with a dash, ends the options and is kept in rest_.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // Example: "---c" gives the name "-c" and "-=x" gives "=x"; both are rejected here.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    ++i;

    bool has_value = false;
    std::string value;
    // Only the first '=' splits, so "-c=a=b" sets c to "a=b", and "-c=" sets it to an empty
    // string.
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }

    const Flag* flag = Find(name);
    if (flag == nullptr) {
      // help and h are special only when no option of that name was defined, because Find has
      // already run.
      if (name == "help" || name == "h") {
        message = Usage();
        return Outcome::kHelp;
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (!has_value) {
      if (i >= args.size()) return fail("flag needs an argument: -" + name);
      // The next argument is taken as the value even if it starts with a dash, so "-c -v" sets c
      // to "-v".
      value = args[i++];
    }
    *flag->target = std::move(value);
  }
  // rest_ is filled only on success; after kHelp or kError it stays empty, while targets already
  // written keep their new values.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kParsed;
}

}  // namespace server
