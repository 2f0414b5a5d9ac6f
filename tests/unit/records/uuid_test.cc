// The UUID column value: its text forms and their errors, the column it reads and writes, its JSON
// form, and the conversion from the UUID message.
#include "records/uuid.h"

#include <gtest/gtest.h>

#include "utils/uuid.pb.h"

namespace {

using gormtype::UUID;

// The same value as kCanonical in its 16-byte binary form. ParsesEveryTextForm and
// TextFormsAndFields both rely on that pairing, so neither constant may be edited alone.
constexpr UUID::Array kBytes = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
constexpr char kCanonical[] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// Copies the array into a std::string so it can be compared with MarshalBinary and passed wherever
// the code takes bytes as a string.
std::string Raw(const UUID::Array& b) { return std::string(b.begin(), b.end()); }

TEST(UuidTest, ParsesEveryTextForm) {
  // Six spellings of one value: lowercase hex, uppercase hex, braces, a urn:uuid: prefix in either
  // case, and 32 bare digits with no hyphens. Each must decode to kBytes.
  for (const char* text :
       {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b8109dad11d180b400c04fd430c8"}) {
    auto parsed = UUID::Parse(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->bytes(), kBytes) << text;
  }
}

// Messages are matched word for word. Texts of 0, 35 and 37 characters fail on length alone. Texts
// of 38 and 45 characters, lengths that valid forms have, reach the format checks instead:
// parentheses are not braces, and for 45 characters the first nine, here "urn:uid:x", are quoted
// as a bad prefix.
TEST(UuidTest, RefusesMalformedTextWithTheParsersMessage) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "invalid UUID length: 0"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", "invalid UUID length: 35"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "invalid UUID length: 37"},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", "invalid UUID format"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", "invalid UUID format"},
      {"(6ba7b810-9dad-11d1-80b4-00c04fd430c8)", "invalid UUID format"},
      {"urn:uid:x6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid urn prefix: \"urn:uid:x\""},
      {"6ba7b8109dad11d180b400c04fd430cZ", "invalid UUID format"},
  };
  for (const auto& c : cases) {
    auto parsed = UUID::Parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.error) << c.text;
  }
}

TEST(UuidTest, TextFormsAndFields) {
  // Every getter below reads the same bytes. String, MarshalText and DriverValue all give the
  // lowercase hyphenated form. A default-constructed UUID is all zeros and reports IsZero.
  const UUID u(kBytes);
  EXPECT_EQ(u.String(), kCanonical);
  EXPECT_EQ(u.MarshalText(), kCanonical);
  EXPECT_EQ(u.DriverValue(), kCanonical);
  EXPECT_EQ(u.URN(), std::string("urn:uuid:") + kCanonical);
  EXPECT_EQ(UUID().String(), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(UUID().IsZero());
  EXPECT_FALSE(u.IsZero());
  // Version is the high nibble of byte 6, so 0x11 gives 1. The variant comes from the top bits of
  // byte 8, here 0x80.
  EXPECT_EQ(u.Version(), 1);
  EXPECT_EQ(u.variant(), UUID::Variant::kRFC4122);
  // The clock sequence is bytes 8 and 9 with the two variant bits cleared, so 0x80b4 gives 0x00b4.
  // NodeID is the last six bytes, ID is the first four read big-endian, and Domain is byte 9.
  EXPECT_EQ(u.ClockSequence(), 0x00b4);
  EXPECT_EQ(u.NodeID(), (std::array<std::uint8_t, 6>{0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}));
  EXPECT_EQ(u.ID(), 0x6ba7b810u);
  EXPECT_EQ(u.Domain(), 0xb4);
  EXPECT_EQ(u.MarshalBinary(), Raw(kBytes));

  // Only byte 8 changes, and its low bits become zero, so each case tests the top bits alone. 0xxx
  // is reserved, 10xx is the RFC 4122 layout, 110x is Microsoft and 111x is future.
  UUID::Array variant = kBytes;
  for (const auto& [byte8, want] : {std::pair{0x00, UUID::Variant::kReserved},
                                    {0x80, UUID::Variant::kRFC4122},
                                    {0xc0, UUID::Variant::kMicrosoft},
                                    {0xe0, UUID::Variant::kFuture}}) {
    variant[8] = static_cast<std::uint8_t>(byte8);
    EXPECT_EQ(UUID(variant).variant(), want) << byte8;
  }
}

TEST(UuidTest, TimeOfVersionsOneSixAndSeven) {
  // One instant in the three layouts: 2022-02-22T19:22:22Z, 138648505420000000 intervals of 100 ns
  // after 1582-10-15.
  for (const char* text : {"c232ab00-9414-11ec-b3c8-9f6bdeced846", "1ec9414c-232a-6b00-b3c8-9f6bdeced846",
                           "017f22e2-79b0-7cc3-98c4-dc0c0c07398f"}) {
    auto u = UUID::Parse(text);
    ASSERT_TRUE(u.ok());
    // The version 1 value splits the 60-bit count into time_low c232ab00, time_mid 9414 and
    // time_hi 1ec, once the version nibble is dropped. The version 6 value holds the same digits
    // most significant first. The version 7 value holds Unix milliseconds, 0x017f22e279b0 =
    // 1645557742000; that times 10000, plus the 122192928000000000 intervals between 1582-10-15
    // and 1970-01-01, gives the expected count.
    EXPECT_EQ(u->Time(), 138648505420000000) << text;
  }
  auto v1 = UUID::Parse("c232ab00-9414-11ec-b3c8-9f6bdeced846");
  // Clearing the two variant bits of 0xb3c8 leaves 0x33c8.
  EXPECT_EQ(v1->ClockSequence(), 0x33c8);
}

TEST(UuidTest, BinaryAndTextDecoding) {
  UUID u;
  ASSERT_TRUE(u.UnmarshalBinary(Raw(kBytes)).ok());
  EXPECT_EQ(u.bytes(), kBytes);
  // Any length but 16 is refused, with the length in the message. The bytes decoded earlier stay
  // in place.
  for (std::size_t n : {0u, 15u, 17u}) {
    core::Status s = u.UnmarshalBinary(std::string(n, 'x'));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), "invalid UUID (got " + std::to_string(n) + " bytes)");
    EXPECT_EQ(u.bytes(), kBytes) << "unchanged on error";
  }
  UUID t;
  // UnmarshalText accepts the same forms as Parse and reports Parse's messages, as the "nope" case
  // shows.
  ASSERT_TRUE(t.UnmarshalText("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}").ok());
  EXPECT_EQ(t, u);
  EXPECT_EQ(t.UnmarshalText("nope").message(), "invalid UUID length: 4");
}

TEST(UuidTest, ColumnTypeAndBoundValue) {
  // The column holds the 16 raw bytes, not the text form.
  EXPECT_EQ(UUID::GormDataType(), "binary(16)");
  const records::Expr expr = UUID(kBytes).GormValue();
  // GormValue binds the bytes as the single argument of a placeholder rather than writing them
  // into the SQL.
  EXPECT_EQ(expr.sql, "?");
  ASSERT_EQ(expr.args.size(), 1u);
  EXPECT_EQ(expr.args[0], records::Value(records::Bytes{Raw(kBytes)}));
  // The absent UUID is 16 zero bytes, never null.
  EXPECT_EQ(UUID().GormValue().args.at(0), records::Value(records::Bytes{std::string(16, '\0')}));
}

TEST(UuidTest, ScansEveryColumnValueKind) {
  // Every case starts from this non-zero value. That way a case that leaves the UUID untouched can
  // be told apart from one that writes zeros.
  const UUID other(UUID::Array{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const struct {
    const char* what;
    records::Value value;
    const char* error;  // nullptr: no error
    UUID want;
  } cases[] = {
      {"null", records::Null{}, nullptr, other},
      {"empty bytes", records::Bytes{}, nullptr, other},
      {"16 bytes", records::Bytes{Raw(kBytes)}, nullptr, UUID(kBytes)},
      {"16 zero bytes", records::Bytes{std::string(16, '\0')}, nullptr, UUID()},
      {"bytes of text", records::Bytes{kCanonical}, nullptr, UUID(kBytes)},
      {"bytes of 32 digits", records::Bytes{"6ba7b8109dad11d180b400c04fd430c8"}, nullptr, UUID(kBytes)},
      {"bytes, other length", records::Bytes{"0123456789"}, "Scan: invalid UUID length: 10", other},
      {"text", std::string(kCanonical), nullptr, UUID(kBytes)},
      {"urn text", std::string("urn:uuid:") + kCanonical, nullptr, UUID(kBytes)},
      {"empty text", std::string(), nullptr, other},
      {"bad text", std::string("6ba7b810-9dad-11d1-80b4-00c04fd430cX"), "Scan: invalid UUID format", other},
      {"int64", std::int64_t{42}, "Scan: unable to scan type int64 into UUID", other},
      {"double", 1.5, "Scan: unable to scan type double into UUID", other},
      {"bool", true, "Scan: unable to scan type bool into UUID", other},
      {"datetime", records::DateTime{1, 0}, "Scan: unable to scan type datetime into UUID", other},
  };
  // Null, empty bytes and empty text succeed without changing the value. Bytes of length 16 are
  // taken raw. Bytes of any other length are parsed as text, so 36 or 32 characters work, while 10
  // fails with the parser's message after "Scan: ". Other value kinds are refused by their type
  // name, and every failure leaves the value as it was.
  for (const auto& c : cases) {
    UUID u = other;
    core::Status s = u.Scan(c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(s.ok()) << c.what << ": " << s.message();
    } else {
      EXPECT_EQ(s.message(), c.error) << c.what;
    }
    EXPECT_EQ(u, c.want) << c.what;
  }
}

TEST(UuidTest, JsonIsTheCanonicalTextAsAJsonString) {
  const UUID u(kBytes);
  EXPECT_EQ(u.MarshalJSON(), std::string("\"") + kCanonical + "\"");

  const struct {
    std::string input;
    const char* error;
  } cases[] = {
      {u.MarshalJSON(), nullptr},
      {Raw(kBytes), nullptr},  // the 16 raw bytes
      {" \"" + std::string(kCanonical) + "\"\n", nullptr},
      {"\"\\u0036ba7b810-9dad-11d1-80b4-00c04fd430c8\"", nullptr},
      {"\"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}\"", nullptr},
      {"\"6ba7b810-9dad-11d1-80b4-00c04fd430cX\"", "invalid UUID format"},
      {"\"6ba7b810\"", "invalid UUID length: 8"},
      {"null", "invalid UUID (got 4 bytes)"},
      {"\"unterminated", "invalid UUID (got 13 bytes)"},
      {"\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\\\"", "invalid UUID (got 39 bytes)"},
      {"", "invalid UUID (got 0 bytes)"},
  };
  for (const auto& c : cases) {
    UUID got;
    core::Status s = got.UnmarshalJSON(c.input);
    if (c.error == nullptr) {
      ASSERT_TRUE(s.ok()) << c.input << ": " << s.message();
      EXPECT_EQ(got, u) << c.input;
    } else {
      EXPECT_EQ(s.message(), c.error) << c.input;
      // Each case decodes into a fresh zero value, so IsZero shows that a failed call wrote
      // nothing.
      EXPECT_TRUE(got.IsZero()) << "unchanged on error: " << c.input;
    }
  }
}

TEST(UuidTest, ToUuidOfTheMessage) {
  // A null message pointer is refused rather than read as the zero UUID.
  auto absent = protobuf::ToUUID(nullptr);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), "pbUuid is nil");

  utils::UUID m;
  // The message's bytes field must hold exactly 16 bytes. The error text matches
  // UnmarshalBinary's.
  for (std::size_t n : {0u, 15u, 17u}) {
    m.set_uuid(std::string(n, '\x01'));
    auto got = protobuf::ToUUID(&m);
    ASSERT_FALSE(got.ok()) << n;
    EXPECT_EQ(got.error().message(), "invalid UUID (got " + std::to_string(n) + " bytes)");
  }
  // Any 16 bytes, whatever their version and variant bits.
  for (const std::string& bytes : {Raw(kBytes), std::string(16, '\0'), std::string(16, '\xff')}) {
    m.set_uuid(bytes);
    auto got = protobuf::ToUUID(&m);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->MarshalBinary(), bytes);
  }
  // The text read from a column and the raw bytes give one value.
  UUID from_text;
  ASSERT_TRUE(from_text.Scan(std::string(kCanonical)).ok());
  m.set_uuid(Raw(kBytes));
  EXPECT_EQ(*protobuf::ToUUID(&m), from_text);
}

}  // namespace
