#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// Command-line options in the classic single-dash style: "-c x", "-c=x", "--c x" and "--c=x" are the
// same; parsing stops at the first argument that is not an option (or after "--"), and the rest is
// left over. "-h", "-help" (one or two dashes) ask for the usage listing unless defined as options.
class FlagSet {
 public:
  enum class Outcome { kParsed, kHelp, kError };

  // `program` is the name shown in the usage listing ("Usage of <program>:").
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Defines a text option. In `usage`, a word between back-quotes names the option's value in the
  // listing ("set configuration `file`" lists as "-c file"); the listing shows the usage without the
  // back-quotes. `*target` receives the default now and the parsed value later; it must outlive the
  // set.
  void String(std::string name, std::string default_value, std::string usage, std::string* target);

  // Parses the arguments after the program name. On kHelp `message` is the usage listing; on kError
  // it is the error line ("flag provided but not defined: -x", "flag needs an argument: -c",
  // "bad flag syntax: ---c") followed by the usage listing.
  Outcome Parse(std::span<const std::string> args, std::string& message);

  // "Usage of <program>:" and each option, sorted by name, as two lines: "  -<name> <value name>",
  // then four blanks, a tab, the usage and, when the default is not empty, " (default \"...\")".
  std::string Usage() const;

  // The arguments that were not parsed.
  const std::vector<std::string>& Rest() const { return rest_; }

 private:
  struct Flag {
    std::string name;
    std::string default_value;
    std::string usage;
    std::string* target;
  };
  const Flag* Find(std::string_view name) const;

  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace server
