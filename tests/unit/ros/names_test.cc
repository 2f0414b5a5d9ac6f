// ROS names, ROS arguments and the domain id of ROS_DOMAIN_ID.

#include "ros/names.h"

#include <gtest/gtest.h>

#include "ros/arguments.h"
#include "ros/context.h"

namespace {

using ros::names::Expand;

// Valid node names begin with a letter or an underscore and go on with letters, digits or
// underscores. Empty names, a leading digit, '-', '.', '/', spaces and '~' are refused as invalid
// arguments, and so is a name of 256 characters.
TEST(Names, NodeNames) {
  for (const char* good : {"arm_control_server", "a", "_x", "Node9", "arm_control_server_sub"}) {
    EXPECT_TRUE(ros::names::ValidateNodeName(good).ok()) << good;
  }
  for (const char* bad : {"", "9lives", "arm-control", "arm.server", "a/b", "a b", "~"}) {
    EXPECT_EQ(ros::names::ValidateNodeName(bad).code(), core::Code::kInvalidArgument) << bad;
  }
  EXPECT_FALSE(ros::names::ValidateNodeName(std::string(256, 'a')).ok());
}

// Normalizing adds a leading '/' to relative namespaces and turns an empty one into "/". A
// trailing or doubled slash, or a token that starts with a digit or holds '-', is refused.
TEST(Names, Namespaces) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"robot", "/robot"},
      {"/robot/arm", "/robot/arm"},
      {"/robot/", nullptr},
      {"//robot", nullptr},
      {"/9robot", nullptr},
      {"/ro-bot", nullptr},
  };
  for (const Case& c : cases) {
    auto ns = ros::names::NormalizeNamespace(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(ns.ok()) << c.in;
    } else {
      ASSERT_TRUE(ns.ok()) << c.in << ": " << ns.error().message();
      EXPECT_EQ(*ns, c.out);
    }
  }
}

// A relative name is placed under the namespace, and "~" stands for the node's own name under its
// namespace. {node}, {ns} and {namespace} are substituted. For example, "{ns}/state" in "/"
// becomes "/state", not "//state". '~' is refused unless it stands alone or before '/' at the
// start, and unknown or unclosed substitutions are refused too.
TEST(Names, TopicAndServiceNamesExpandRelativeToTheirNode) {
  struct Case {
    const char* name;
    const char* ns;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"/robot/jog_move_service", "/", "/robot/jog_move_service"},
      {"do_task", "/", "/do_task"},
      {"do_task", "/robot", "/robot/do_task"},
      {"~", "/", "/node"},
      {"~/state", "/robot", "/robot/node/state"},
      {"{node}/state", "/", "/node/state"},
      {"{ns}/state", "/", "/state"},
      {"{namespace}/state", "/robot", "/robot/state"},
      {"", "/", nullptr},
      {"/robot/", "/", nullptr},
      {"/robot//arm", "/", nullptr},
      {"/robot/9arm", "/", nullptr},
      {"~state", "/", nullptr},
      {"a/~", "/", nullptr},
      {"{unknown}", "/", nullptr},
      {"{node", "/", nullptr},
      {"/exception-handle", "/", nullptr},
  };
  for (const Case& c : cases) {
    auto fq = Expand(c.name, "node", c.ns);
    if (c.out == nullptr) {
      EXPECT_FALSE(fq.ok()) << c.name;
    } else {
      ASSERT_TRUE(fq.ok()) << c.name << ": " << fq.error().message();
      EXPECT_EQ(*fq, c.out) << c.name;
    }
  }
  // A leading '/' plus kMaxFullNameLength characters is one character past the limit.
  EXPECT_FALSE(Expand("/" + std::string(ros::names::kMaxFullNameLength, 'a'), "node", "/").ok());
}

// The leading '/' of the ROS name is dropped and a prefix is added: rt/ for topics, rq/ and rr/
// for requests and replies, which also gain the suffixes Request and Reply. Slashes inside the
// name are kept.
TEST(Names, DdsNamesOfTopicsAndServices) {
  EXPECT_EQ(ros::names::TopicName("/robot/movj_canfd"), "rt/robot/movj_canfd");
  EXPECT_EQ(ros::names::RequestName("/do_task"), "rq/do_taskRequest");
  EXPECT_EQ(ros::names::ReplyName("/do_task"), "rr/do_taskReply");
  EXPECT_EQ(ros::names::RequestName("/varnelpro_action/arm_task/_action/send_goal"),
            "rq/varnelpro_action/arm_task/_action/send_goalRequest");
}

// Each "--ros-args" opens a ROS section, which runs to "--" or to the end. The program name and
// every token outside a section land in unparsed. Levels are upper-cased: "info" becomes INFO, and
// "arm:=Debug" gives the logger arm the level DEBUG.
TEST(Arguments, RosSectionsAreParsedAndTheRestIsKept) {
  auto args =
      ros::ParseArguments({"prog", "--ros-args", "--log-level", "info", "-e", "/robot", "--", "-c",
                           "conf.yaml", "--ros-args", "--log-level", "arm:=Debug", "--disable-rosout-logs"});
  ASSERT_TRUE(args.ok()) << args.error().message();
  EXPECT_EQ(args->log_level, "INFO");
  EXPECT_EQ(args->logger_levels.at("arm"), "DEBUG");
  EXPECT_EQ(args->enclave, "/robot");
  EXPECT_EQ(args->unparsed, (std::vector<std::string>{"prog", "-c", "conf.yaml"}));

  // Without -e the enclave is "/". Here the first token is already "--ros-args", so nothing is
  // left unparsed.
  auto plain = ros::ParseArguments({"--ros-args", "--log-level", "INFO"});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->enclave, "/");
  EXPECT_TRUE(plain->unparsed.empty());
}

// Each case fails with kInvalidArgument: a missing or unknown level, a remapping, a parameter, an
// unknown flag, or an enclave that is not absolute.
TEST(Arguments, WhatThisLayerCannotHonourIsRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--ros-args", "--log-level"},         {"--ros-args", "--log-level", "loud"},
      {"--ros-args", "-r", "__node:=other"}, {"--ros-args", "-p", "x:=1"},
      {"--ros-args", "--no-such-flag"},      {"--ros-args", "-e", "relative"},
  };
  for (const auto& args : bad)
    EXPECT_EQ(ros::ParseArguments(args).status().code(), core::Code::kInvalidArgument);
}

// Only plain decimal digits count. An unset or empty value, signs, surrounding spaces and letters
// all give 0, while any larger number, even one past 64 bits, is clamped to 255.
TEST(DomainId, RosDomainIdIsAnUnsignedByte) {
  struct Case {
    const char* text;
    std::uint32_t domain;
  } cases[] = {{nullptr, 0},
               {"", 0},
               {"-1", 0},
               {"+5", 0},
               {" 5", 0},
               {"5 ", 0},
               {"x", 0},
               {"42", 42},
               {"0", 0},
               {"255", 255},
               {"256", 255},
               {"300", 255},
               {"99999999999999999999", 255}};
  for (const Case& c : cases)
    EXPECT_EQ(ros::DomainIdFromText(c.text), c.domain) << (c.text ? c.text : "(unset)");
}

}  // namespace
