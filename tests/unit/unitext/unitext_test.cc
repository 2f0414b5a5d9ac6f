#include "unitext/unitext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unitext/json_string.h"

namespace {

TEST(Unitext, CaseMappingPerCodePoint) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"AbC", "abc", "ABC"},
      {"ÄRGER ß", "ärger ß", "ÄRGER ß"},  // simple mappings only: ß stays one character
      {"\u212a\u0130", "k\u0069", "\u212a\u0130"},
      {"ΣΑΣ", "σασ", "ΣΑΣ"},
      // Ill-formed bytes stay as they are, so two different ones never compare equal.
      {"A\xff\xc3(", "a\xff\xc3(", "A\xff\xc3("},
      {"\xed\xa0\x80Z", "\xed\xa0\x80z", "\xed\xa0\x80Z"},  // an encoded surrogate is ill-formed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unitext::ToLower(c.text), c.lower) << c.text;
    EXPECT_EQ(unitext::ToUpper(c.text), c.upper) << c.text;
  }
  EXPECT_NE(unitext::ToLower("\xfe"), unitext::ToLower("\xff"));
}

TEST(Unitext, WhiteSpaceAndCharacters) {
  EXPECT_EQ(unitext::TrimSpace(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u2028\u3000x y\u205f\u3000"), "x y");
  EXPECT_EQ(unitext::TrimSpace("\u200bx\u180e"), "\u200bx\u180e");  // not White_Space
  EXPECT_EQ(unitext::TrimSpace("\xa0x\xc2"), "\xa0x\xc2");          // a lone byte of NBSP is no space
  EXPECT_EQ(unitext::TrimSpace(" \u3000 "), "");
  EXPECT_EQ(unitext::Characters("aé\xff€\xe2\x82"),
            (std::vector<std::string_view>{"a", "é", "\xff", "€", "\xe2", "\x82"}));
}

TEST(Unitext, JsonStrings) {
  std::string out;
  unitext::AppendJsonString(out, "\"\\/\b\f\n\r\t\x01\x1f<>&é\xff", unitext::JsonEscape::kHtmlSafe);
  EXPECT_EQ(out, R"("\"\\/\b\f\n\r\t\u0001\u001f\u003c\u003e\u0026é\ufffd")");
  out.clear();
  unitext::AppendJsonString(out, "<>&", unitext::JsonEscape::kRequired);
  EXPECT_EQ(out, R"("<>&")");
}

}  // namespace
