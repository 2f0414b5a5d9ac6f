#pragma once

#include <re2/re2.h>

// The word boundaries inside a camel-case name, compiled when the process starts and kept for its
// life.
namespace collection {

// "(.)([A-Z][a-z]+)": a character followed by a capitalised word.
const RE2& CapitalisedWordBoundary();
// "([a-z0-9])([A-Z])": a lower-case letter or digit followed by a capital letter.
const RE2& CapitalLetterBoundary();

}  // namespace collection
