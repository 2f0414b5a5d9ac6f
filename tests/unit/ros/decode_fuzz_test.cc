// Property test of the decoder: bytes from the wire, valid or not, never crash it, and whatever it
// accepts is a message that encodes again to bytes that decode to the same message.
//
// CTest runs a short pass; ARMCTL_FUZZ_ITERATIONS=<n> runs longer (and ARMCTL_FUZZ_SEED picks
// another seed).

#include <armctl_test_msgs/msg/every_field.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "armctl_test_msgs/native/samples.h"
#include "hand_types.h"
#include "ros/message_type.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

long EnvOr(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v == nullptr ? fallback : std::strtol(v, nullptr, 10);
}

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  Bytes Mutate(Bytes b) {
    const int edits = 1 + Pick(4);
    for (int i = 0; i < edits; ++i) {
      switch (Pick(6)) {
        case 0:  // flip a bit
          if (!b.empty()) b[Pick(b.size())] ^= static_cast<std::uint8_t>(1u << Pick(8));
          break;
        case 1:  // an interesting byte: counts and lengths live in the low byte of little-endian words
          if (!b.empty()) b[Pick(b.size())] = kInteresting[Pick(std::size(kInteresting))];
          break;
        case 2:  // cut the tail
          b.resize(Pick(b.size() + 1));
          break;
        case 3:  // insert bytes, shifting everything after them out of alignment
          b.insert(b.begin() + static_cast<long>(Pick(b.size() + 1)), 1 + Pick(3),
                   static_cast<std::uint8_t>(Pick(256)));
          break;
        case 4:  // erase bytes
          if (!b.empty()) {
            const std::size_t at = Pick(b.size());
            b.erase(b.begin() + static_cast<long>(at),
                    b.begin() + static_cast<long>(std::min(b.size(), at + 1 + Pick(4))));
          }
          break;
        default:  // a 32-bit word of 0xff: the largest counts
          if (b.size() >= 4) {
            const std::size_t at = Pick(b.size() - 3);
            for (int k = 0; k < 4; ++k) b[at + k] = 0xff;
          }
          break;
      }
    }
    return b;
  }

  Bytes Random() {
    Bytes b = {0x00, static_cast<std::uint8_t>(Pick(2)), 0x00, 0x00};
    const std::size_t n = Pick(200);
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(Pick(256)));
    return b;
  }

  std::size_t Pick(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

 private:
  static constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x7f, 0x80, 0xfe, 0xff};
  std::mt19937 rng_;
};

// Decodes `bytes`; when accepted, the message must re-encode and decode to the same bytes.
void CheckOne(const ros::MessageType& type, const Bytes& bytes) {
  ros::OwnedMessage first(type);
  if (!type.Decode(bytes, first.get()).ok()) return;
  Bytes again;
  core::Status st = type.Encode(first.get(), again);
  ASSERT_TRUE(st.ok()) << "accepted a message it cannot encode: " << st.message();
  ros::OwnedMessage second(type);
  st = type.Decode(again, second.get());
  ASSERT_TRUE(st.ok()) << st.message();
  Bytes third;
  ASSERT_TRUE(type.Encode(second.get(), third).ok());
  ASSERT_EQ(again, third);
}

TEST(DecodeFuzz, MutatedAndRandomSamplesNeverBreakTheDecoder) {
  const long iterations = EnvOr("ARMCTL_FUZZ_ITERATIONS", 20000);
  const auto seed = static_cast<std::uint32_t>(EnvOr("ARMCTL_FUZZ_SEED", 20240506));
  SCOPED_TRACE("seed " + std::to_string(seed));
  Mutator m(seed);

  std::vector<std::pair<ros::MessageType, Bytes>> corpus;
  auto every =
      ros::MessageType::FromTypeSupport(ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField));
  ASSERT_TRUE(every.ok());
  for (int v = 0; v < 3; ++v) {
    ros::OwnedMessage msg(*every);
    rosidl_samples::FillC(msg.as<armctl_test_msgs__msg__EveryField>(), v);
    Bytes b;
    ASSERT_TRUE(every->Encode(msg.get(), b).ok());
    corpus.emplace_back(*every, b);
  }
  for (const auto* members : {hand::SeqsMembers(), hand::TextMembers(), hand::PrimsMembers()}) {
    auto type = ros::MessageType::FromMembers(members);
    ASSERT_TRUE(type.ok());
    ros::OwnedMessage msg(*type);
    Bytes b;
    ASSERT_TRUE(type->Encode(msg.get(), b).ok());
    corpus.emplace_back(*type, b);
  }

  for (long i = 0; i < iterations; ++i) {
    const auto& [type, seed_bytes] = corpus[m.Pick(corpus.size())];
    CheckOne(type, i % 8 == 0 ? m.Random() : m.Mutate(seed_bytes));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
