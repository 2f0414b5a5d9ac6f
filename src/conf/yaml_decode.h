#pragma once

#include <string_view>

#include "conf/config.h"
#include "core/status.h"

// Strict YAML decoding of the two configuration files into their records.
//
// Keys match exactly, letter case included; keys outside a record are ignored; a missing key or a
// null value leaves the member zero; an empty document yields an all-zero record. A value of the wrong
// type fails the whole file, e.g. "yaml: line 3: cannot unmarshal !!str `abc` into int64" (text where
// a number belongs, a number outside the member's range, a list where text belongs, a quoted number
// for a number). Syntax errors read "yaml: line 2, column 7: <reason>".
//
// Integers may be written in decimal, 0x hexadecimal, 0o octal or 0b binary, with a sign and "_"
// separators; booleans as true/false, yes/no or on/off in the usual letter cases; any scalar is
// accepted as text.
namespace conf {

[[nodiscard]] core::Result<RunConfig> ParseRunConfig(std::string_view yaml);
[[nodiscard]] core::Result<EnvsConfig> ParseEnvsConfig(std::string_view yaml);

}  // namespace conf
