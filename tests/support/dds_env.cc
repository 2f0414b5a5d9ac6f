/*
 * Reads the DDS settings that CTest passes through the environment, and builds names unique to a
 * process and call. RequireLoopbackDomain records a gtest failure and then throws, which ends the
 * calling test body; the domain id is parsed as a decimal number.
 */
#include "dds_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace dds_env {

std::uint32_t RequireLoopbackDomain() {
  const char* uri = std::getenv("CYCLONEDDS_URI");
  const char* domain = std::getenv("ROS_DOMAIN_ID");
  if (uri == nullptr || *uri == '\0') {
    ADD_FAILURE() << "CYCLONEDDS_URI is not set: DDS tests run only with the loopback configuration "
                     "(run them through ctest, or set CYCLONEDDS_URI=file://<repo>/tests/support/"
                     "cyclonedds-loopback.xml and ROS_DOMAIN_ID)";
    throw std::runtime_error("no DDS test configuration");
  }
  if (domain == nullptr || *domain == '\0') {
    ADD_FAILURE() << "ROS_DOMAIN_ID is not set: every DDS test needs a domain of its own";
    throw std::runtime_error("no DDS test domain");
  }
  return static_cast<std::uint32_t>(std::strtoul(domain, nullptr, 10));
}

std::string Unique(const std::string& base) {
  static std::atomic<int> counter{0};
  // The counter is atomic and shared by all threads, so concurrent calls never match: in process
  // 4242, Unique("topic") gives topic_4242_0 and then topic_4242_1.
  return base + "_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

}  // namespace dds_env
