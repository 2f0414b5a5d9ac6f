#pragma once

#include <re2/re2.h>

// The word boundaries inside a camel-case name, compiled at their first use (the server's start-up)
// and kept for the life of the process.
namespace collection {

// "(.)([A-Z][a-z]+)": a character followed by a capitalised word.
const RE2& CapitalisedWordBoundary();
// "([a-z0-9])([A-Z])": a lower-case letter or digit followed by a capital letter.
const RE2& CapitalLetterBoundary();

}  // namespace collection
