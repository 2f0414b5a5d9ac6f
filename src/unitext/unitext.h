#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode operations on UTF-8 texts, one code point at a time. A byte that does not begin a
// well-formed UTF-8 sequence counts as one character of its own and is never changed, so texts from
// outside that are not valid UTF-8 are handled without loss.
namespace unitext {

// Every code point mapped to its simple (one to one) Unicode lower-case form.
std::string ToLower(std::string_view text);

// Every code point mapped to its simple Unicode upper-case form.
std::string ToUpper(std::string_view text);

// `text` without the leading and trailing characters of the Unicode White_Space property.
std::string_view TrimSpace(std::string_view text);

// The characters of `text`, each as its own UTF-8 sequence (an ill-formed byte alone).
std::vector<std::string_view> Characters(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when `text` is empty or
// does not start with one. `code_point` receives the decoded value.
std::size_t DecodeOne(std::string_view text, char32_t& code_point);

// Appends the UTF-8 form of `code_point` (a Unicode scalar value).
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace unitext
