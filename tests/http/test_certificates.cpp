/*
 * Builds one shell command that makes an elliptic-curve key and a certificate signed with it, and
 * returns the paths of the two files.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <stdexcept>

namespace http_test {

TestCertificate MakeSelfSignedCertificate(const std::string& directory, const std::string& name,
                                          const std::string& subjectAltName) {
  TestCertificate made{directory + "/" + name + ".crt", directory + "/" + name + ".key"};
  // The key is written without a passphrase (-nodes), so a test server can load it unattended.
  // Quotes keep paths with spaces whole.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj '/CN=" +
      name + "' -addext 'subjectAltName=" + subjectAltName + "'" + " -keyout '" + made.keyFile + "' -out '" +
      made.certificateFile + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  return made;
}

}  // namespace http_test
