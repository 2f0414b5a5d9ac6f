/*
 * Makes the test certificates once per process by running the script named by
 * ARMCTL_MAKE_TEST_CERTS into a new /tmp directory. It then records the paths of the CA, other CA,
 * server certificate and key, and reads the server certificate and key into memory. Building
 * without that macro stops compilation.
 */
#include "test_certs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ARMCTL_MAKE_TEST_CERTS
#error "ARMCTL_MAKE_TEST_CERTS must name tests/support/make_test_certs.sh"
#endif

namespace testsupport {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const TestCerts& Certs() {
  // A function-local static is initialised once even with concurrent callers. If the lambda
  // throws, the next call tries again.
  static const TestCerts certs = [] {
    char tmpl[] = "/tmp/armctl-certs-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    TestCerts c;
    c.dir = tmpl;
    const std::string cmd = std::string("bash ") + ARMCTL_MAKE_TEST_CERTS + " " + c.dir;
    // Any nonzero result from std::system, including a failure to start bash, is treated as
    // failure.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("making test certificates failed");
    c.ca_file = c.dir + "/ca.pem";
    c.other_ca_file = c.dir + "/other_ca.pem";
    c.server_cert_file = c.dir + "/server.pem";
    c.server_key_file = c.dir + "/server.key";
    c.server_cert = ReadFile(c.server_cert_file);
    c.server_key = ReadFile(c.server_key_file);
    return c;
  }();
  return certs;
}

}  // namespace testsupport
