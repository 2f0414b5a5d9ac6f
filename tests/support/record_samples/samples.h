#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>

namespace records_test {

// A message of `type` with values drawn from `seed`: each singular field is set with probability
// `density` (every one at 1, none at 0); repeated fields get up to three elements; nested messages are
// filled the same way. Values reach the edges of what the record columns hold: UUIDs of 16 bytes,
// all-zero ones included; times from year 1000 to 9999 at whole microseconds; durations up to the
// signed 64-bit nanosecond range; enumeration numbers the enumeration does not define; int64
// extremes; texts with multi-byte UTF-8, quotes and trailing blanks; bytes with zeros.
std::unique_ptr<google::protobuf::Message> Sample(const google::protobuf::Descriptor* type,
                                                  std::uint32_t seed, double density = 1.0);

// What converting `record` to its ORM record and back gives: an absent UUID becomes a UUID of 16 zero
// bytes, an absent nested message (other than time stamps and durations) an empty one, repeated
// fields empty, fields the schema does not declare dropped.
std::unique_ptr<google::protobuf::Message> ThereAndBack(const google::protobuf::Message& record);

// Empty when the messages are equal, else a report of their differences.
std::string Differences(const google::protobuf::Message& want, const google::protobuf::Message& got);

}  // namespace records_test
