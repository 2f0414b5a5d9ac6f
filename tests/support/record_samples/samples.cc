/*
 * Builds randomised protobuf messages for record round-trip tests and predicts how such a message
 * looks after a trip through its table row. Filler walks a message by reflection and draws every
 * value from one seeded mt19937, so the same seed and density give the same message; the UUID,
 * Timestamp and Duration types get whole-message values instead of field-by-field ones.
 * ThereAndBack copies a record and applies the changes the row conversion makes, and Differences
 * reports how an actual result departs from that prediction.
 */
#include "record_samples/samples.h"

#include <google/protobuf/util/message_differencer.h>

#include <array>
#include <limits>
#include <random>
#include <string_view>

namespace records_test {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Texts for string fields, each drawn with equal chance; the empty text is one of them.
constexpr std::array<std::string_view, 8> kTexts = {"",
                                                    "plain",
                                                    "grüße aus Köln",
                                                    "\xF0\x9F\xA7\xBD emoji",
                                                    "trailing  ",
                                                    "O'Brien \"quoted\" `back`",
                                                    "%_\\ like",
                                                    "\xE6\xB4\x97\xE6\x89\x8B\xE9\x97\xB4"};

class Filler {
 public:
  Filler(std::uint32_t seed, double density) : rng_(seed), density_(density) {}

  // The three special types are recognised by full name at any depth, the top message included.
  // Repeated fields are filled whatever the density but are skipped beyond depth 3, while each
  // singular field, nested messages included, is set only by chance.
  void Fill(Message& m, int depth) {
    const Descriptor* d = m.GetDescriptor();
    const std::string& name = d->full_name();
    if (name == "utils.UUID") return FillUuid(m);
    if (name == "google.protobuf.Timestamp") return FillTimestamp(m);
    if (name == "google.protobuf.Duration") return FillDuration(m);
    const Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->is_repeated()) {
        if (depth > 3) continue;
        // Pick(4) gives 0 to 3 elements.
        const int n = Pick(4);
        for (int k = 0; k < n; ++k) Add(m, r, f, depth);
      } else if (Chance(density_)) {
        Set(m, r, f, depth);
      }
    }
  }

 private:
  // Uniform over 0 to n - 1, so n must be positive.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

  void FillUuid(Message& m) {
    std::string bytes(16, '\0');
    // One draw in six keeps all 16 bytes zero, the value an absent UUID comes back as.
    if (Pick(6) != 0) {
      for (char& c : bytes) c = static_cast<char>(Pick(256));
    }
    m.GetReflection()->SetString(&m, m.GetDescriptor()->FindFieldByName("uuid"), bytes);
  }

  void FillTimestamp(Message& m) {
    // 1000-01-01T00:00:00Z to 9999-12-31T23:59:59Z, the ends included.
    constexpr std::int64_t kFirst = -30610224000;
    constexpr std::int64_t kLast = 253402300799;
    const int pick = Pick(8);
    // Picks 0 and 1 give the two ends; the other six picks give a uniform second between them.
    const std::int64_t seconds = pick == 0 ? kFirst : pick == 1 ? kLast : Between(kFirst, kLast);
    // Only whole microseconds are drawn; the last end gets 999999000, its final microsecond.
    const auto nanos = static_cast<std::int32_t>(pick == 1 ? 999999000 : Between(0, 999999) * 1000);
    const Reflection* r = m.GetReflection();
    r->SetInt64(&m, m.GetDescriptor()->FindFieldByName("seconds"), seconds);
    r->SetInt32(&m, m.GetDescriptor()->FindFieldByName("nanos"), nanos);
  }

  void FillDuration(Message& m) {
    // Normalised: the nanoseconds carry the seconds' sign; the ends of the nanosecond count included.
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    // Cases 0 and 1 give the two extremes, half of all draws; the other half stay within four
    // billion seconds either way.
    switch (Pick(4)) {
      case 0:
        seconds = 9223372036;
        nanos = 854775807;
        break;
      case 1:
        seconds = -9223372036;
        nanos = -854775808;
        break;
      default:
        seconds = Between(-4000000000, 4000000000);
        nanos = static_cast<std::int32_t>(Between(0, 999999999));
        // The nanoseconds take the seconds' sign; at zero seconds they stay positive.
        if (seconds < 0) nanos = -nanos;
    }
    const Reflection* r = m.GetReflection();
    r->SetInt64(&m, m.GetDescriptor()->FindFieldByName("seconds"), seconds);
    r->SetInt32(&m, m.GetDescriptor()->FindFieldByName("nanos"), nanos);
  }

  int EnumNumber(const FieldDescriptor* f) {
    const auto* e = f->enum_type();
    // One draw in three takes one of five fixed numbers without checking them against the
    // enumeration; the other draws take a declared value.
    if (Pick(3) == 0) return std::array{-7, 9, 12, 150, 12345}[static_cast<std::size_t>(Pick(5))];
    return e->value(Pick(e->value_count()))->number();
  }

  std::string Text() {
    return std::string(kTexts[static_cast<std::size_t>(Pick(static_cast<int>(kTexts.size())))]);
  }

  std::string Bytes() {
    // The length is 0 to 39 bytes, and each byte is zero with a chance of at least one in four.
    std::string b(static_cast<std::size_t>(Pick(40)), '\0');
    for (char& c : b) c = static_cast<char>(Pick(4) == 0 ? 0 : Pick(256));
    return b;
  }

  std::int64_t Int64() {
    switch (Pick(5)) {
      case 0:
        return std::numeric_limits<std::int64_t>::min();
      case 1:
        return std::numeric_limits<std::int64_t>::max();
      default:
        // Two draws in five hit an int64 extreme; the rest stay within a trillion either way.
        return Between(-1000000000000, 1000000000000);
    }
  }

  std::int32_t Int32() {
    switch (Pick(5)) {
      case 0:
        return std::numeric_limits<std::int32_t>::min();
      case 1:
        return std::numeric_limits<std::int32_t>::max();
      default:
        return static_cast<std::int32_t>(Between(-100000, 100000));
    }
  }

  // Finite and not negative zero: a database column keeps neither infinities nor the sign of zero.
  double Real() {
    // Multiples of 1/64 are exact in a double, and adding 0.1 to half of them gives fractions that
    // are not. A draw of -64 gives -1.0 or about -0.9; a draw of 0 gives +0.0, never -0.0.
    return static_cast<double>(Between(-1000000, 1000000)) / 64.0 + (Pick(2) == 0 ? 0.0 : 0.1);
  }

  void Set(Message& m, const Reflection* r, const FieldDescriptor* f, int depth) {
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return r->SetInt32(&m, f, Int32());
      case FieldDescriptor::CPPTYPE_INT64:
        return r->SetInt64(&m, f, Int64());
      case FieldDescriptor::CPPTYPE_UINT32:
        // Unsigned fields reuse the signed draw, so INT32_MIN becomes 2147483648 and -1 becomes
        // 4294967295.
        return r->SetUInt32(&m, f, static_cast<std::uint32_t>(Int32()));
      case FieldDescriptor::CPPTYPE_UINT64:
        return r->SetUInt64(&m, f, static_cast<std::uint64_t>(Int64()));
      case FieldDescriptor::CPPTYPE_DOUBLE:
        return r->SetDouble(&m, f, Real());
      case FieldDescriptor::CPPTYPE_FLOAT:
        // Narrowing to float can round the drawn value.
        return r->SetFloat(&m, f, static_cast<float>(Real()));
      case FieldDescriptor::CPPTYPE_BOOL:
        return r->SetBool(&m, f, Pick(2) == 0);
      case FieldDescriptor::CPPTYPE_ENUM:
        return r->SetEnumValue(&m, f, EnumNumber(f));
      case FieldDescriptor::CPPTYPE_STRING:
        return r->SetString(&m, f, f->type() == FieldDescriptor::TYPE_BYTES ? Bytes() : Text());
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // MutableMessage makes the nested field present even if Fill then sets none of its fields.
        return Fill(*r->MutableMessage(&m, f), depth + 1);
    }
  }

  // Mirrors Set, but appends one element to a repeated field instead.
  void Add(Message& m, const Reflection* r, const FieldDescriptor* f, int depth) {
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return r->AddInt32(&m, f, Int32());
      case FieldDescriptor::CPPTYPE_INT64:
        return r->AddInt64(&m, f, Int64());
      case FieldDescriptor::CPPTYPE_UINT32:
        return r->AddUInt32(&m, f, static_cast<std::uint32_t>(Int32()));
      case FieldDescriptor::CPPTYPE_UINT64:
        return r->AddUInt64(&m, f, static_cast<std::uint64_t>(Int64()));
      case FieldDescriptor::CPPTYPE_DOUBLE:
        return r->AddDouble(&m, f, Real());
      case FieldDescriptor::CPPTYPE_FLOAT:
        return r->AddFloat(&m, f, static_cast<float>(Real()));
      case FieldDescriptor::CPPTYPE_BOOL:
        return r->AddBool(&m, f, Pick(2) == 0);
      case FieldDescriptor::CPPTYPE_ENUM:
        return r->AddEnumValue(&m, f, EnumNumber(f));
      case FieldDescriptor::CPPTYPE_STRING:
        return r->AddString(&m, f, f->type() == FieldDescriptor::TYPE_BYTES ? Bytes() : Text());
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return Fill(*r->AddMessage(&m, f), depth + 1);
    }
  }

  std::mt19937 rng_;
  double density_;
};

bool IsWellKnown(const Descriptor* d, std::string_view name) { return d->full_name() == name; }

}  // namespace

// Each call seeds a fresh Filler, so on one standard library a seed gives the same message for the
// same type and density.
std::unique_ptr<Message> Sample(const Descriptor* type, std::uint32_t seed, double density) {
  std::unique_ptr<Message> m(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
  Filler(seed, density).Fill(*m, 0);
  return m;
}

std::unique_ptr<Message> ThereAndBack(const Message& record) {
  std::unique_ptr<Message> out(record.New());
  out->CopyFrom(record);
  const Descriptor* d = out->GetDescriptor();
  const Reflection* r = out->GetReflection();
  // Fields the schema does not declare live in the unknown set, so clearing it drops them.
  r->MutableUnknownFields(out.get())->Clear();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_repeated()) {
      // Repeated fields come back empty.
      r->ClearField(out.get(), f);
      continue;
    }
    // Scalars and messages that are set are kept as they are; only absent singular messages
    // change.
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || r->HasField(*out, f)) continue;
    const Descriptor* t = f->message_type();
    // Absent times and durations stay absent.
    if (IsWellKnown(t, "google.protobuf.Timestamp") || IsWellKnown(t, "google.protobuf.Duration")) continue;
    // MutableMessage makes the field present and empty, as an absent nested message comes back.
    Message* nested = r->MutableMessage(out.get(), f);
    if (IsWellKnown(t, "utils.UUID")) {
      // An absent UUID comes back as 16 zero bytes.
      nested->GetReflection()->SetString(nested, t->FindFieldByName("uuid"), std::string(16, '\0'));
    }
  }
  return out;
}

std::string Differences(const Message& want, const Message& got) {
  std::string report;
  google::protobuf::util::MessageDifferencer differ;
  // Compare writes its findings into report, which stays empty when the messages match.
  differ.ReportDifferencesToString(&report);
  differ.Compare(want, got);
  return report;
}

}  // namespace records_test
