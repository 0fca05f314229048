#pragma once

#include <string>

namespace http_test {

struct TestCertificate {
  std::string certificateFile;  // PEM; also serves as the CA file that trusts it
  std::string keyFile;          // PEM
};

// Creates a self-signed certificate in `directory` with the given subjectAltName
// ("IP:127.0.0.1,DNS:localhost"), by running the openssl command. Throws when that fails.
TestCertificate MakeSelfSignedCertificate(const std::string& directory, const std::string& name,
                                          const std::string& subjectAltName);

}  // namespace http_test
