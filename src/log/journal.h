#pragma once

// The systemd journal as a log output: records go over the journal's native protocol through
// libsystemd's sd_journal_sendv, which always sends to the system socket kSocketPath.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace journal {

inline constexpr const char* kSocketPath = "/run/systemd/journal/socket";

// A named field of a record, before its name is made a journal field name.
using Field = std::pair<std::string_view, std::string_view>;

// Whether a datagram connection to `socket_path` can be opened now.
bool Available(const std::string& socket_path = kSocketPath);

// One character of a journal field name: A-Z, 0-9 and '_' stay, a-z become upper case, anything
// else (non-ASCII included) becomes '_'.
char32_t stringifyOp(char32_t c);

// Journal field name for a record field name: every character through stringifyOp, one UTF-8
// sequence counting as one character, then one leading '_' dropped. The journal treats names with a
// leading '_' as trusted fields of its own.
std::string stringifyKey(std::string_view name);

// "NAME=value" entries for the fields, names through stringifyKey.
std::vector<std::string> stringifyEntries(std::span<const Field> fields);

// Sends one record: PRIORITY, MESSAGE, then the fields. The message is sent as it is, never
// interpreted as a format. Returns 0, or a negative errno value.
int Send(int priority, std::string_view message, std::span<const Field> fields);

}  // namespace journal
