/*
 * Checks the YAML readers for the two configuration files. ParseRunConfig fills a RunConfig whose
 * Server section holds strings, signed 64-bit numbers, unsigned 16-bit numbers and a topic list;
 * ParseEnvsConfig fills four endpoints, each a URL and a secure flag. Keys must match exactly, and
 * missing keys and nulls leave members at zero. Any type mismatch fails the whole file with a
 * message that names the line and the YAML tag. The file also loads the example files from the
 * source tree and checks how the combined Config renders through the log formatter's "%v".
 */
#include "conf/yaml_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"
#include "log/format.h"

namespace conf {
namespace {

TEST(ParseRunConfig, EveryKeyOfTheModel) {
  // Sets every key, with a flow list that mixes a plain and a quoted item and StartRotate at the
  // uint16 maximum of 65535.
  auto run = ParseRunConfig(R"(
Server:
  RunMode: DEBUG
  ServerHost: 0.0.0.0
  HttpPort: 8080
  AllowDelay: 150
  Topics: [/robot/arm_states, "/force_sensor/wrench"]
  SendStateDataInterval: 50
  SessionHeartbeatInterval: 5
  HeartNotRecvAllow: 10
  SendMainArmJointInterval: 20
  LowerHook: 1
  PutAwayHook: 2
  StartRotate: 65535
  StopRotate: 0
)");
  ASSERT_TRUE(run.ok()) << run.error().message();
  const ServerConfig& s = run->Server;
  EXPECT_EQ(s.RunMode, "DEBUG");
  EXPECT_EQ(s.ServerHost, "0.0.0.0");
  EXPECT_EQ(s.HttpPort, 8080);
  EXPECT_EQ(s.AllowDelay, 150);
  EXPECT_EQ(s.Topics, (std::vector<std::string>{"/robot/arm_states", "/force_sensor/wrench"}));
  EXPECT_EQ(s.SendStateDataInterval, 50);
  EXPECT_EQ(s.SessionHeartbeatInterval, 5);
  EXPECT_EQ(s.HeartNotRecvAllow, 10);
  EXPECT_EQ(s.SendMainArmJointInterval, 20);
  EXPECT_EQ(s.LowerHook, 1);
  EXPECT_EQ(s.PutAwayHook, 2);
  EXPECT_EQ(s.StartRotate, 65535);
  EXPECT_EQ(s.StopRotate, 0);
}

TEST(ParseRunConfig, MissingAndUnknownKeysLeaveZero) {
  // The first five documents hold nothing for Server: an empty file, a comment, a null root, an
  // empty Server and an unknown top-level key. Each must give a default RunConfig.
  const std::vector<std::string> zero_documents = {
      "",
      "# only a comment\n",
      "~\n",
      "Server:\n",
      "Server: ~\n",
      "Other: 1\n",
      // Keys match exactly: these are unknown keys, not the model's.
      "server:\n  RunMode: debug\nServer:\n  runmode: debug\n  Topic: [/a]\n",
      // A null value resets the member to zero.
      "Server:\n  AllowDelay: ~\n  Topics: null\n  RunMode:\n",
  };
  for (const std::string& doc : zero_documents) {
    SCOPED_TRACE(doc);
    auto run = ParseRunConfig(doc);
    ASSERT_TRUE(run.ok()) << run.error().message();
    // Relies on RunConfig comparing member by member.
    EXPECT_EQ(*run, RunConfig{});
  }
}

TEST(ParseRunConfig, ScalarForms) {
  struct Case {
    std::string yaml;
    std::int64_t allow_delay;
    std::uint16_t lower_hook;
    std::string run_mode;
  };
  // Integers accept a sign, 0x, 0o and 0b prefixes and underscores; "-0" reads as 0, and both
  // int64 ends are reached. A string member takes plain scalars such as 12 and true as text,
  // quoted text loses its quotes, and ~ gives the empty string.
  const std::vector<Case> cases = {
      {"AllowDelay: -5\nLowerHook: +7\nRunMode: 12", -5, 7, "12"},
      {"AllowDelay: 0x10\nLowerHook: 0o17\nRunMode: true", 16, 15, "true"},
      {"AllowDelay: 1_000\nLowerHook: 0b101\nRunMode: '0x10'", 1000, 5, "0x10"},
      {"AllowDelay: 9223372036854775807\nLowerHook: -0\nRunMode: \"a b\"", 9223372036854775807, 0, "a b"},
      {"AllowDelay: -9223372036854775808\nLowerHook: 0\nRunMode: ~", INT64_MIN, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    std::string doc = "Server:\n";
    // Indents each line of the case by two spaces under "Server:". For "AllowDelay: -5\nLowerHook:
    // +7\nRunMode: 12" this gives three indented lines. On the last line find returns npos, substr
    // runs to the end, and start jumps to the size, which ends the loop.
    for (std::size_t start = 0; start < c.yaml.size();) {
      const std::size_t end = c.yaml.find('\n', start);
      doc += "  " + c.yaml.substr(start, end - start) + "\n";
      start = end == std::string::npos ? c.yaml.size() : end + 1;
    }
    auto run = ParseRunConfig(doc);
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run->Server.AllowDelay, c.allow_delay);
    EXPECT_EQ(run->Server.LowerHook, c.lower_hook);
    EXPECT_EQ(run->Server.RunMode, c.run_mode);
  }
}

TEST(ParseRunConfig, WrongTypesFailTheFile) {
  struct Case {
    std::string yaml;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Server:\n  AllowDelay: soon\n", "yaml: line 2: cannot unmarshal !!str `soon` into int64"},
      {"Server:\n  AllowDelay: 1.5\n", "yaml: line 2: cannot unmarshal !!float `1.5` into int64"},
      {"Server:\n  AllowDelay: \"5\"\n", "yaml: line 2: cannot unmarshal !!str `5` into int64"},
      {"Server:\n  HttpPort: 9223372036854775808\n",
       "yaml: line 2: cannot unmarshal !!int `9223372036854775808` into int64"},
      {"Server:\n  HttpPort: 99999999999999999999999\n",
       "yaml: line 2: cannot unmarshal !!int `99999999999999999999999` into int64"},
      {"Server:\n  LowerHook: 65536\n", "yaml: line 2: cannot unmarshal !!int `65536` into uint16"},
      {"Server:\n  StopRotate: -1\n", "yaml: line 2: cannot unmarshal !!int `-1` into uint16"},
      {"Server:\n  StartRotate: true\n", "yaml: line 2: cannot unmarshal !!bool `true` into uint16"},
      {"Server:\n  RunMode: [debug]\n", "yaml: line 2: cannot unmarshal !!seq into string"},
      {"Server:\n  RunMode:\n    a: b\n", "yaml: line 3: cannot unmarshal !!map into string"},
      {"Server:\n  Topics: /robot/arm_states\n",
       "yaml: line 2: cannot unmarshal !!str `/robot/arm_states` into []string"},
      {"Server:\n  Topics:\n    - [a]\n", "yaml: line 3: cannot unmarshal !!seq into string"},
      {"Server: on\n", "yaml: line 1: cannot unmarshal !!str `on` into conf::ServerConfig"},
      {"- Server\n", "yaml: line 1: cannot unmarshal !!seq into conf::RunConfig"},
      {"just text\n", "yaml: line 1: cannot unmarshal !!str `just text` into conf::RunConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto run = ParseRunConfig(c.yaml);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().message(), c.error);
  }
}

TEST(ParseRunConfig, SyntaxErrorsNameTheirPlace) {
  // Only the "yaml: line " prefix is checked, since the wording of syntax errors differs case by
  // case.
  for (const std::string doc : {"Server: [1, 2\n", "Server:\n  a: b\n c: d\n", "Server: {\n", "\"open\n"}) {
    SCOPED_TRACE(doc);
    auto run = ParseRunConfig(doc);
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(run.error().message().starts_with("yaml: line ")) << run.error().message();
  }
}

TEST(ParseEnvsConfig, EndpointsAndTheirSecureFlag) {
  auto envs = ParseEnvsConfig(R"(
ApiServer:
  Addr: {Url: "api:443", IsSecure: true}
GormServer:
  Addr: {Url: "gorm:443", IsSecure: No}
Tunnel:
  Addr:
    Url: dns:///tunnel.example.test:443
    IsSecure: on
    Extra: ignored
SessionServer:
  Addr:
    Url: session:443
)");
  ASSERT_TRUE(envs.ok()) << envs.error().message();
  EXPECT_EQ(envs->ApiServer.Addr, (configure::GrpcEndpoint{"api:443", true}));
  EXPECT_EQ(envs->GormServer.Addr, (configure::GrpcEndpoint{"gorm:443", false}));
  EXPECT_EQ(envs->Tunnel.Addr, (configure::GrpcEndpoint{"dns:///tunnel.example.test:443", true}));
  EXPECT_EQ(envs->SessionServer.Addr, (configure::GrpcEndpoint{"session:443", false}));

  // The integer 1 is not accepted as a bool.
  auto wrong = ParseEnvsConfig("Tunnel:\n  Addr:\n    IsSecure: 1\n");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "yaml: line 3: cannot unmarshal !!int `1` into bool");
}

TEST(ExampleFiles, AreValidConfiguration) {
  // ARMCTL_SOURCE_DIR must be defined at build time to point at the source tree.
  auto run_text = files::ReadFile(ARMCTL_SOURCE_DIR "/conf/config.example.yaml");
  ASSERT_TRUE(run_text.ok()) << run_text.error().message();
  auto run = ParseRunConfig(*run_text);
  ASSERT_TRUE(run.ok()) << run.error().message();
  // The example run file lists six topics.
  EXPECT_EQ(run->Server.Topics.size(), 6u);

  auto envs_text = files::ReadFile(ARMCTL_SOURCE_DIR "/conf/envs-config.example.yaml");
  ASSERT_TRUE(envs_text.ok()) << envs_text.error().message();
  auto envs = ParseEnvsConfig(*envs_text);
  ASSERT_TRUE(envs.ok()) << envs.error().message();
  EXPECT_EQ(envs->Tunnel.Addr.Url, "tunnel.example.test:443");
}

// The configuration record as the start-up logs it: records in braces, lists in brackets, texts bare.
TEST(ConfigRecord, RendersEveryFieldInDeclarationOrder) {
  Config full;
  // Aggregate initialisation follows declaration order, the same order the record renders in.
  full.RunConfig.Server =
      ServerConfig{"debug", "host", 8080, 150, {"/a", "/b"}, 50, 5, 10, 20, 1, 2, 3, 65535};
  full.EnvsConfig.ApiServer.Addr = {"api:1", true};
  full.EnvsConfig.Tunnel.Addr = {"tunnel:2", false};
  full.EnvsConfig.SessionServer.Addr = {"session:3", true};
  // Records render in braces and lists in brackets. GormServer, left default, shows as "{{
  // false}}": an empty URL, then a space, then the flag.
  EXPECT_EQ(logging::Sprintf("%v", full),
            "{{{debug host 8080 150 [/a /b] 50 5 10 20 1 2 3 65535}} "
            "{{{api:1 true}} {{ false}} {{tunnel:2 false}} {{session:3 true}}}}");
  // Empty strings leave doubled spaces and an empty list renders as "[]".
  EXPECT_EQ(logging::Sprintf("%v", Config{}),
            "{{{  0 0 [] 0 0 0 0 0 0 0 0}} {{{ false}} {{ false}} {{ false}} {{ false}}}}");
  // A pointer to a record renders with a leading "&".
  EXPECT_EQ(logging::Sprintf("%v", &full.EnvsConfig.Tunnel), "&{{tunnel:2 false}}");
}

}  // namespace
}  // namespace conf
