/*
 * Converts between protobuf messages and the ORM's column values: UUIDs, time stamps and durations
 * map to stored forms, whole messages are stored as serialized blobs after UTF-8 and size checks,
 * and Scan functions turn a fetched Value back into a field, refusing kinds they do not accept.
 * Blob decoding walks the wire format before ParseFromString so malformed or non-UTF-8 data gets a
 * fixed message. Time arithmetic uses 128-bit integers and clamps to the 64-bit range.
 */
#include "records/orm.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/wire_format_lite.h>

#include <limits>

#include "unitext/unitext.h"
#include "utils/uuid.pb.h"

namespace records {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::internal::WireFormatLite;

// 128 bits hold seconds × 10^9 of any 64-bit second count.
__extension__ typedef __int128 Int128;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Saturates rather than wraps: a duration of 10^10 seconds is 10^19 ns, above the int64 maximum of
// about 9.22×10^18, and becomes that maximum.
std::int64_t Clamp(Int128 v) {
  if (v < kMin) return kMin;
  if (v > kMax) return kMax;
  return static_cast<std::int64_t>(v);
}

core::Error BadUtf8() { return core::Error::Plain("string field contains invalid UTF-8"); }
core::Error Malformed() { return core::Error::Plain("cannot parse invalid wire-format data"); }

// Only proto3 string fields must hold UTF-8; proto2 ones may hold any bytes.
bool MustBeUtf8(const FieldDescriptor* f) {
  return f->type() == FieldDescriptor::TYPE_STRING && f->file()->syntax() == FileDescriptor::SYNTAX_PROTO3;
}

// Visits only set fields, as ListFields returns them, so unset strings and submessages are never
// checked; the first invalid proto3 string fails the whole message.
bool StringsValid(const Message& m) {
  const Reflection* r = m.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const FieldDescriptor* f : fields) {
    if (MustBeUtf8(f)) {
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(m, f); ++i) {
          std::string scratch;
          if (!ValidUtf8(r->GetRepeatedStringReference(m, f, i, &scratch))) return false;
        }
      } else {
        std::string scratch;
        if (!ValidUtf8(r->GetStringReference(m, f, &scratch))) return false;
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(m, f); ++i) {
          if (!StringsValid(r->GetRepeatedMessage(m, f, i))) return false;
        }
      } else if (!StringsValid(r->GetMessage(m, f))) {
        return false;
      }
    }
  }
  return true;
}

// Walks an encoding of `type` the way the protobuf parser reads it, so that it is refused with the
// right reason before the parser (which logs what it refuses) sees it.
core::Status CheckEncoding(google::protobuf::io::CodedInputStream& in, const Descriptor* type, int depth) {
  // Nesting deeper than 100 levels is refused as malformed, which bounds the recursion.
  if (depth > 100) return Malformed();
  for (;;) {
    const std::uint32_t tag = in.ReadTag();
    // A zero tag means either end of input or an unreadable tag; ExpectAtEnd tells the two apart,
    // so only a clean end succeeds.
    if (tag == 0) return in.ExpectAtEnd() ? core::Status() : core::Status(Malformed());
    if (WireFormatLite::GetTagFieldNumber(tag) == 0) return Malformed();
    const FieldDescriptor* f = type->FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
    const bool delimited = WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
    // Only length-delimited encodings of known proto3 string fields and message-typed fields are
    // opened; everything else, unknown numbers and mismatched wire types included, is passed over
    // with SkipField.
    const bool checked = f != nullptr && (MustBeUtf8(f) || f->type() == FieldDescriptor::TYPE_MESSAGE);
    if (!delimited || !checked) {
      if (!WireFormatLite::SkipField(&in, tag)) return Malformed();
      continue;
    }
    std::string payload;
    std::uint32_t length = 0;
    if (!in.ReadVarint32(&length) || !in.ReadString(&payload, static_cast<int>(length))) return Malformed();
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      if (!ValidUtf8(payload)) return BadUtf8();
      continue;
    }
    // The payload is read as its own stream so the nested walk stops at its end: a 5-byte
    // submessage is checked as exactly those 5 bytes.
    google::protobuf::io::CodedInputStream inner(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                 static_cast<int>(payload.size()));
    if (core::Status s = CheckEncoding(inner, f->message_type(), depth + 1); !s.ok()) return s;
  }
}

core::Error CannotScan(const Value& v, std::string_view into) {
  return core::Error::Plain("Scan: unable to scan type " + std::string(KindName(v)) + " into " +
                            std::string(into));
}

// The text of a text or byte-string value.
const std::string* TextOf(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return s;
  if (const auto* b = std::get_if<Bytes>(&v)) return &b->data;
  return nullptr;
}

}  // namespace

core::Status FromUUID(const utils::UUID& message, gormtype::UUID& out) {
  auto value = protobuf::ToUUID(&message);
  if (!value.ok()) return value.error();
  out = *value;
  return {};
}

void SetUUID(const gormtype::UUID& value, utils::UUID* out) { out->set_uuid(value.MarshalBinary()); }

DateTime FromTimestamp(const google::protobuf::Timestamp& t) {
  // Seconds and nanos are combined into one nanosecond total and split again, which normalises
  // nanos into 0..999999999: seconds 5 with nanos -1 gives seconds 4, nanos 999999999.
  const Int128 total = static_cast<Int128>(t.seconds()) * kNanosPerSecond + t.nanos();
  Int128 seconds = total / kNanosPerSecond;
  Int128 nanos = total % kNanosPerSecond;
  // Division truncates toward zero, so a negative remainder is moved up by one second: a total of
  // -1 ns gives seconds -1, nanos 999999999.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    seconds -= 1;
  }
  // Seconds can only leave the int64 range when nanos carry a second count at its limit past it;
  // the result is then pinned to the last or first representable instant.
  if (seconds > kMax) return {kMax, static_cast<std::int32_t>(kNanosPerSecond - 1)};
  if (seconds < kMin) return {kMin, 0};
  return {static_cast<std::int64_t>(seconds), static_cast<std::int32_t>(nanos)};
}

void SetTimestamp(const DateTime& t, google::protobuf::Timestamp* out) {
  out->set_seconds(t.seconds);
  out->set_nanos(t.nanos);
}

std::int64_t FromDuration(const google::protobuf::Duration& d) {
  return Clamp(static_cast<Int128>(d.seconds()) * kNanosPerSecond + d.nanos());
}

// Both parts come from truncating division and so share the input's sign: -1500000000 ns gives
// seconds -1, nanos -500000000, as the Duration format requires.
void SetDuration(std::int64_t nanoseconds, google::protobuf::Duration* out) {
  out->set_seconds(nanoseconds / kNanosPerSecond);
  out->set_nanos(static_cast<std::int32_t>(nanoseconds % kNanosPerSecond));
}

core::Status EncodeBlob(const Message& message, const Column& column, std::optional<std::string>& out) {
  // UTF-8 is checked first, so a message with an invalid proto3 string is refused with that error
  // and never serialised.
  if (!StringsValid(message)) return BadUtf8();
  std::string bytes;
  if (!message.SerializeToString(&bytes)) {
    return core::Error::Plain("cannot encode " + message.GetTypeName() + " of column " + column.name);
  }
  const std::string storage = StorageType(column);
  // When the storage type has a capacity, a longer encoding is refused with both sizes named; a
  // type without one accepts any length.
  if (const auto capacity = BlobCapacity(storage); capacity && bytes.size() > *capacity) {
    return core::Error::Plain(column.name + ": the encoding takes " + std::to_string(bytes.size()) +
                              " bytes, more than a " + storage + " column holds (" +
                              std::to_string(*capacity) + ")");
  }
  out = std::move(bytes);
  return {};
}

core::Status DecodeBlob(const std::optional<std::string>& bytes, Message* out) {
  // A null or empty column decodes to nothing and leaves out as it was, without clearing it.
  if (!bytes || bytes->empty()) return {};
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                            static_cast<int>(bytes->size()));
  // Any failure of the walk is returned as is, and out stays untouched by it.
  if (core::Status s = CheckEncoding(in, out->GetDescriptor(), 0); !s.ok()) return s;
  if (!out->ParseFromString(*bytes)) return Malformed();
  return {};
}

Value UUIDValue(const gormtype::UUID& v) { return Bytes{v.MarshalBinary()}; }
Value DateTimeValue(const std::optional<DateTime>& v) { return v ? Value(*v) : Value(); }
Value DurationValue(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(); }
Value IntValue(std::int64_t v) { return v; }
Value FloatValue(float v) { return static_cast<double>(v); }
Value BoolValue(bool v) { return v; }
Value BlobValue(const std::optional<std::string>& v) { return v ? Value(Bytes{*v}) : Value(); }
Value BytesValue(const std::string& v) { return Bytes{v}; }
Value TextValue(const std::string& v) { return v; }

core::Status ScanUUID(const Value& v, gormtype::UUID& out) { return out.Scan(v); }

core::Status ScanDateTime(const Value& v, std::optional<DateTime>& out) {
  if (std::holds_alternative<Null>(v)) {
    out.reset();
  } else if (const auto* t = std::get_if<DateTime>(&v)) {
    out = *t;
  } else {
    return CannotScan(v, "date-time");
  }
  return {};
}

core::Status ScanDuration(const Value& v, std::optional<std::int64_t>& out) {
  if (std::holds_alternative<Null>(v)) {
    out.reset();
  } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
    out = *n;
  } else {
    return CannotScan(v, "duration");
  }
  return {};
}

// Values outside the int32 range are refused rather than truncated: 2147483648 fails, 2147483647
// is stored.
core::Status ScanInt32(const Value& v, std::int32_t& out) {
  const auto* n = std::get_if<std::int64_t>(&v);
  if (n == nullptr || *n < std::numeric_limits<std::int32_t>::min() ||
      *n > std::numeric_limits<std::int32_t>::max()) {
    return CannotScan(v, "int32");
  }
  out = static_cast<std::int32_t>(*n);
  return {};
}

core::Status ScanInt64(const Value& v, std::int64_t& out) {
  const auto* n = std::get_if<std::int64_t>(&v);
  if (n == nullptr) return CannotScan(v, "int64");
  out = *n;
  return {};
}

core::Status ScanFloat(const Value& v, float& out) {
  const auto* d = std::get_if<double>(&v);
  if (d == nullptr) return CannotScan(v, "float");
  out = static_cast<float>(*d);
  return {};
}

core::Status ScanBool(const Value& v, bool& out) {
  if (const auto* b = std::get_if<bool>(&v)) {
    out = *b;
  } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
    // Integers are accepted as booleans, any non-zero value meaning true: 2 reads as true.
    out = *n != 0;
  } else {
    return CannotScan(v, "bool");
  }
  return {};
}

core::Status ScanBlob(const Value& v, std::optional<std::string>& out) {
  // Null clears the optional, unlike an empty blob, which sets it to an empty string.
  if (std::holds_alternative<Null>(v)) {
    out.reset();
  } else if (const std::string* s = TextOf(v)) {
    out = *s;
  } else {
    return CannotScan(v, "blob");
  }
  return {};
}

core::Status ScanBytes(const Value& v, std::string& out) {
  const std::string* s = TextOf(v);
  if (s == nullptr) return CannotScan(v, "bytes");
  out = *s;
  return {};
}

core::Status ScanText(const Value& v, std::string& out) {
  const std::string* s = TextOf(v);
  if (s == nullptr) return CannotScan(v, "text");
  out = *s;
  return {};
}

bool ValidUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t code_point = 0;
    // A zero length from DecodeOne is taken as an invalid sequence; otherwise that many bytes are
    // dropped and decoding goes on, so an empty text is valid.
    const std::size_t n = unitext::DecodeOne(text, code_point);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace records
