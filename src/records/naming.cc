/*
 * Derives database column and table names from record field and record names: initialisms are
 * first folded to capitalised words, then a snake-case pass inserts underscores before capitals
 * and lowers them, and table names add a plural "s".
 */
#include "records/naming.h"

#include <array>

namespace records {
namespace {

// In the order in which they are tried at each position.
constexpr std::array<std::string_view, 33> kInitialisms = {
    "API", "ASCII", "CPU", "CSS",  "DNS", "EOF", "GUID", "HTML", "HTTP", "HTTPS", "ID",
    "IP",  "JSON",  "LHS", "QPS",  "RAM", "RHS", "RPC",  "SLA",  "SMTP", "SSH",   "TLS",
    "TTL", "UID",   "UI",  "UUID", "URI", "URL", "UTF8", "VM",   "XML",  "XSRF",  "XSS",
};

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return Upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Scans left to right; at each position the first listed initialism that matches is written as its
// first letter plus lower-case rest and skipped whole, so "ZoneID" becomes "ZoneId"; unmatched
// characters are copied one at a time.
std::string FoldInitialisms(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    std::string_view match;
    for (std::string_view word : kInitialisms) {
      if (name.substr(i, word.size()) == word) {
        match = word;
        break;
      }
    }
    if (match.empty()) {
      out += name[i++];
      continue;
    }
    out += match[0];
    for (char c : match.substr(1)) out += Lower(c);
    i += match.size();
  }
  return out;
}

}  // namespace

std::string ColumnName(std::string_view field) {
  const std::string s = FoldInitialisms(field);
  std::string out;
  out.reserve(s.size() + 4);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!Upper(c)) {
      out += c;
      continue;
    }
    const bool last = i + 1 == s.size();
    bool underscore = false;
    // A final capital gets an underscore unless it follows another capital: "PoiX" gives "poi_x",
    // while "ABC" gives "abc".
    if (i > 0 && last) {
      underscore = !Upper(s[i - 1]);
    } else if (i > 0) {
      const char prev = s[i - 1];
      const char next = s[i + 1];
      const bool in_run = Upper(prev) && (Upper(next) || Digit(next));
      underscore = prev != '_' && next != '_' && !in_run;
    }
    if (underscore) out += '_';
    out += Lower(c);
  }
  return out;
}

std::string TableName(std::string_view record) {
  std::string name = ColumnName(record);
  if (name.ends_with("data") || name.ends_with('s')) return name;
  return name + "s";
}

}  // namespace records
