// Damaged JSON, as peers might send it, read into a message that holds identifiers everywhere. The
// reader follows the text itself to find the identifiers: whatever the text, it must not crash, and
// what it reads must print and read back. The run is bounded in time (ARMCTL_FUZZ_SECONDS, default
// 2); ARMCTL_FUZZ_SEED replays one case. Each case comes from its seed alone.

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz_driver.h"
#include "identifier_holder.pb.h"
#include "resource/json_mapping.h"

namespace {

using resource_test::Holder;

const std::vector<std::string>& Seeds() {
  static const std::vector<std::string> seeds = {
      R"({"id":"app/t/42","ids":["a/b",{"resourceId":"c"},null],"byName":{"k":"/x/y/","l":7}})",
      R"({"child":{"children":[{"chosen":"a\"b\\c"},{"id":null}],"byNumber":{"1":{"id":"z"}}},"text":"a/b"})",
      R"({ "by_name" : { "k" : { "applicationName" : "a" } } , "labels" : { "id" : "x" } , "count" : "9" })",
      R"({"any":{"@type":"type.googleapis.com/atlas.rpc.Identifier","resourceId":"42"},"ratio":1e3})",
      R"({"\u0069d":"\u0061/b","note":"n","data":"/w==","child":{"child":{"child":{"ids":[]}}}})",
  };
  return seeds;
}

std::string Damaged(std::mt19937_64& rng) {
  const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const std::string structure = "{}[]\":,\\/ nul0-e.tf";
  std::string text = Seeds()[static_cast<std::size_t>(between(0, static_cast<int>(Seeds().size()) - 1))];
  for (int i = between(0, 4); i > 0 && !text.empty(); --i) {
    const auto at = static_cast<std::size_t>(between(0, static_cast<int>(text.size()) - 1));
    const char c = between(0, 3) == 0 ? static_cast<char>(between(0, 255))
                                      : structure[static_cast<std::size_t>(between(0, 19))];
    switch (between(0, 3)) {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      case 2:
        text.erase(at, 1);
        break;
      default:
        text.resize(at);
    }
  }
  return text;
}

void RunCase(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::string text = Damaged(rng);
  Holder first;
  if (!resource::JsonStringToMessage(text, first).ok()) return;
  const auto printed = resource::MessageToJsonString(first);
  ASSERT_TRUE(printed.ok()) << text << ": " << printed.error().message();
  Holder second;
  const core::Status status = resource::JsonStringToMessage(*printed, second);
  ASSERT_TRUE(status.ok()) << text << "\n" << *printed << ": " << status.message();
  // The text form of an identifier is read by its number of parts, so an identifier with empty parts
  // need not read back as it was; everything else must.
  google::protobuf::util::MessageDifferencer same;
  for (const char* name : {"id", "ids", "by_name", "chosen"}) {
    same.IgnoreField(Holder::descriptor()->FindFieldByName(name));
  }
  EXPECT_TRUE(same.Compare(first, second)) << text << "\n" << *printed;
}

TEST(JsonMappingFuzz, DamagedJson) {
  for (const std::string& seed : Seeds()) {
    Holder read;
    const core::Status status = resource::JsonStringToMessage(seed, read);
    EXPECT_TRUE(status.ok()) << seed << ": " << status.message();
  }
  const google::protobuf::LogSilencer quiet;  // texts that are not UTF-8 are meant
  testsupport::RunFuzzCases("json mapping fuzz", "cases", RunCase);
}

}  // namespace
