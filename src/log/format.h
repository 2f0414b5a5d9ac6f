#pragma once

// Message building for log records: printf-like format strings with the verbs of value.h, and the two
// joined forms. Values are passed by type, never through a C varargs list, so a format string from
// anywhere is safe: a verb that does not fit its value, a missing or an extra value shows up in the
// text ("%!d(string=x)", "%!d(MISSING)", "%!(EXTRA int32=1)") instead of misbehaving.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "log/value.h"

namespace logging {

// One operand, by reference: it must outlive the call it is passed to, as a function argument does.
class Arg {
 public:
  template <class T, std::enable_if_t<!std::is_base_of_v<Arg, T>, int> = 0>
  Arg(const T& value)  // NOLINT(google-explicit-constructor): operands convert where they are passed
      : value_(static_cast<const void*>(&value)),
        append_(&AppendErased<T>),
        append_typed_(&AppendTypedErased<T>),
        is_text_(internal::kIsText<T>) {}

  // The value under `verb`.
  void Append(std::string& out, char verb) const { append_(out, value_, verb); }
  // "type=value", for operands that no verb consumed.
  void AppendTyped(std::string& out) const { append_typed_(out, value_); }
  bool is_text() const { return is_text_; }

 private:
  template <class T>
  static void AppendErased(std::string& out, const void* value, char verb) {
    AppendValue(out, *static_cast<const T*>(value), verb);
  }
  template <class T>
  static void AppendTypedErased(std::string& out, const void* value) {
    internal::AppendTypeName<std::remove_cvref_t<T>>(out);
    out += '=';
    AppendValue(out, *static_cast<const T*>(value), 'v');
  }

  const void* value_;
  void (*append_)(std::string&, const void*, char);
  void (*append_typed_)(std::string&, const void*);
  bool is_text_;
};

// Format string with the verbs %v %s %d %t and %% (no flags, widths or precisions).
std::string Sprintf(std::string_view format, std::span<const Arg> args);

// `text` double-quoted, with quotes, backslashes and control characters escaped ("\n", "\x01"), so
// that any text prints on one line and reads back unambiguously.
void AppendQuoted(std::string& out, std::string_view text);
std::string Quoted(std::string_view text);
// Operands concatenated, with one blank between two neighbours only when neither is text.
std::string Sprint(std::span<const Arg> args);
// Operands joined with one blank between every two; no line end.
std::string Sprintln(std::span<const Arg> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const std::array<Arg, sizeof...(Args)> erased{Arg(args)...};
  return Sprintf(format, std::span<const Arg>(erased));
}

}  // namespace logging
