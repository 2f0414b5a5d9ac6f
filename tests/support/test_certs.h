#pragma once

#include <string>

namespace testsupport {

// A test CA and server certificate made once per test process in a fresh
// temporary folder; the server certificate is valid for 127.0.0.1 and localhost.
struct TestCerts {
  std::string dir;
  std::string ca_file;        // PEM of the test CA
  std::string other_ca_file;  // PEM of an unrelated CA
  std::string server_cert;    // PEM contents
  std::string server_key;     // PEM contents
  std::string server_cert_file;
  std::string server_key_file;
};

const TestCerts& Certs();

std::string ReadFile(const std::string& path);

}  // namespace testsupport
