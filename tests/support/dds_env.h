#pragma once

// The DDS configuration of tests: CTest gives every DDS test CYCLONEDDS_URI (the loopback-only
// configuration, cyclonedds-loopback.xml) and a domain id of its own (ROS_DOMAIN_ID), so tests run in
// parallel without meeting each other and nothing leaves the machine. A DDS test without them fails:
// Cyclone would otherwise run its default discovery, multicast on every interface.

#include <cstdint>
#include <string>

namespace dds_env {

// The test's domain id. Fails the current test (a fatal gtest failure) when CYCLONEDDS_URI or
// ROS_DOMAIN_ID is missing; call it through ASSERT_NO_FATAL_FAILURE or from SetUp().
std::uint32_t RequireLoopbackDomain();

// `base` made unique to this process and call, for topic and service names: two builds of the tests
// may run at the same time on the same domain ids.
std::string Unique(const std::string& base);

}  // namespace dds_env
