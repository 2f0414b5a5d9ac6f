/*
 * Builds log message text from type-erased operands. Sprintf reads the format once, copies plain
 * characters, and gives each verb the next operand in order; a lone '%', a missing operand or
 * extra operands show up as markers in the output. Sprint and Sprintln format every operand with
 * 'v' and differ only in how they place blanks. AppendQuoted escapes text so that it fits on one
 * line.
 */
#include "log/format.h"

#include <cstdio>

namespace logging {

std::string Sprintf(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A '%' at the very end produces "%!(NOVERB)" and ends the output.
    if (++i == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    if (verb == '%') {
      out += '%';
    } else if (next == args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    } else {
      args[next++].Append(out, verb);
    }
  }
  // Operands that no verb used are listed with their types, as in "%!(EXTRA int32=1)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < args.size(); ++i) {
      if (i > next) out += ", ";
      args[i].AppendTyped(out);
    }
    out += ')';
  }
  return out;
}

std::string Sprint(std::span<const Arg> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A blank goes in only when neither neighbour is text, so two numbers are separated while a
    // text beside a number is joined directly.
    if (i > 0 && !args[i].is_text() && !args[i - 1].is_text()) out += ' ';
    args[i].Append(out, 'v');
  }
  return out;
}

std::string Sprintln(std::span<const Arg> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    args[i].Append(out, 'v');
  }
  return out;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other control characters and DEL become \xNN. Bytes from 0x80 up pass through unchanged.
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
          out += escaped;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

}  // namespace logging
