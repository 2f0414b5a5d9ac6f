#pragma once

// What the generated ORM records and their conversions are made of: the result of a conversion, the
// four hook points, and the conversion and column-value helpers of each field kind.

#include <cstdint>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/status.h"
#include "records/table.h"
#include "records/uuid.h"
#include "records/value.h"

namespace google::protobuf {
class Duration;
class Message;
class Timestamp;
}  // namespace google::protobuf

namespace records {

// The result of ToORM or ToPB. On error `value` is filled up to the field that failed and is not to
// be stored.
template <typename T>
struct [[nodiscard]] Converted {
  T value{};
  core::Status status;
};

// The hook points of a record kind's conversions, each called with the context given to the
// conversion and the object being filled. A kind implements a hook by an object of one of these
// interfaces, handed to its conversions in Hooks; an error from a hook ends the conversion.
template <typename Orm>
class WithBeforeToORM {
 public:
  // Before any field is converted, on the empty ORM record.
  virtual core::Status BeforeToORM(const core::ContextPtr& ctx, Orm& orm) const = 0;

 protected:
  ~WithBeforeToORM() = default;
};

template <typename Orm>
class WithAfterToORM {
 public:
  // After every field is converted; its error is returned with the complete ORM record.
  virtual core::Status AfterToORM(const core::ContextPtr& ctx, Orm& orm) const = 0;

 protected:
  ~WithAfterToORM() = default;
};

template <typename Pb>
class WithBeforeToPB {
 public:
  virtual core::Status BeforeToPB(const core::ContextPtr& ctx, Pb& record) const = 0;

 protected:
  ~WithBeforeToPB() = default;
};

template <typename Pb>
class WithAfterToPB {
 public:
  virtual core::Status AfterToPB(const core::ContextPtr& ctx, Pb& record) const = 0;

 protected:
  ~WithAfterToPB() = default;
};

// The hooks a record kind implements; an absent one is not called.
template <typename Pb, typename Orm>
struct Hooks {
  const WithBeforeToORM<Orm>* before_to_orm = nullptr;
  const WithAfterToORM<Orm>* after_to_orm = nullptr;
  const WithBeforeToPB<Pb>* before_to_pb = nullptr;
  const WithAfterToPB<Pb>* after_to_pb = nullptr;
};

// Field conversions. Time stamps and durations are computed in 128 bits: no input overflows.

// A present UUID message: its 16 bytes, or "invalid UUID (got %d bytes)".
core::Status FromUUID(const utils::UUID& message, gormtype::UUID& out);
// Always a UUID message of the 16 bytes, the all-zero value included.
void SetUUID(const gormtype::UUID& value, utils::UUID* out);
// The instant a time stamp denotes; nanoseconds outside [0, 10^9) carry into the seconds, and an
// instant beyond the seconds' range is clamped to its end.
DateTime FromTimestamp(const google::protobuf::Timestamp& t);
void SetTimestamp(const DateTime& t, google::protobuf::Timestamp* out);
// seconds × 10^9 + nanoseconds, clamped to the signed 64-bit range.
std::int64_t FromDuration(const google::protobuf::Duration& d);
// The count divided by 10^9 (toward zero) in seconds, the remainder, with the count's sign, in nanos.
void SetDuration(std::int64_t nanoseconds, google::protobuf::Duration* out);
// The protobuf encoding of a present nested message for `column`. Refused: a string field anywhere in
// it that is not valid UTF-8 ("string field contains invalid UTF-8"), and an encoding longer than the
// column's blob storage type holds, which the database would refuse or cut.
core::Status EncodeBlob(const google::protobuf::Message& message, const Column& column,
                        std::optional<std::string>& out);
// Decodes a blob column into `out`, which stays empty for null or no bytes. Refused: bytes that are
// not an encoding of `out`'s type ("cannot parse invalid wire-format data") and a string field that
// is not valid UTF-8 ("string field contains invalid UTF-8").
core::Status DecodeBlob(const std::optional<std::string>& bytes, google::protobuf::Message* out);

// Column values of the field kinds, as statements bind them.
Value UUIDValue(const gormtype::UUID& v);
Value DateTimeValue(const std::optional<DateTime>& v);
Value DurationValue(const std::optional<std::int64_t>& v);
Value IntValue(std::int64_t v);
Value FloatValue(float v);
Value BoolValue(bool v);
Value BlobValue(const std::optional<std::string>& v);
Value BytesValue(const std::string& v);
Value TextValue(const std::string& v);

// Reading column values back into fields. A value of a kind the field cannot take fails with
// "Scan: unable to scan type %s into %s" (the value's kind, the field's); the field is then
// unchanged.
core::Status ScanUUID(const Value& v, gormtype::UUID& out);
core::Status ScanDateTime(const Value& v, std::optional<DateTime>& out);
core::Status ScanDuration(const Value& v, std::optional<std::int64_t>& out);
core::Status ScanInt32(const Value& v, std::int32_t& out);
core::Status ScanInt64(const Value& v, std::int64_t& out);
core::Status ScanFloat(const Value& v, float& out);
core::Status ScanBool(const Value& v, bool& out);
core::Status ScanBlob(const Value& v, std::optional<std::string>& out);
core::Status ScanBytes(const Value& v, std::string& out);
core::Status ScanText(const Value& v, std::string& out);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool ValidUtf8(std::string_view text);

}  // namespace records
