#pragma once

#include <string>
#include <string_view>

namespace unitext {

enum class JsonEscape {
  // Only what JSON requires: the quote, the backslash and control characters.
  kRequired,
  // Also "<", ">" and "&" (as \u003c, \u003e, \u0026), so that the text can sit inside HTML.
  kHtmlSafe,
};

// Appends `text` as a JSON string, quotes included. Bytes that are not well-formed UTF-8 are written
// as \ufffd, so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text, JsonEscape escape);

}  // namespace unitext
