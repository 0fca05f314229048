// The emulator over TLS with a self-signed certificate made for the test.
#include <cstdlib>

#include "tests/emulator/emulator_harness.h"
#include "tests/support/scratch_dir.h"

namespace emulator_test {
namespace {

// Makes a certificate and key, starts an emulator with them, then reads the config, obtains a
// token and runs a query through a client that trusts the certificate. The files must exist before
// the process starts, and the query needs the token issued just before it. A second client without
// that trust must fail.
TEST(TlsTest, ServesHttpsWithASelfSignedCertificate) {
  ScratchDir dir("qbo-emulator-tls");
  const std::string cert = dir.File("cert.pem"), key = dir.File("key.pem");
  // The address is given as a subjectAltName because the client checks the certificate against the
  // IP it connects to. With -nodes the key has no passphrase to ask for.
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the openssl command is not available";

  EmulatorProcess emulator;
  emulator.set_caBundle(cert);
  std::string error;
  ASSERT_TRUE(emulator.Start({"--tls-cert", cert, "--tls-key", key}, &error)) << error;
  ASSERT_EQ(emulator.baseURL().rfind("https://127.0.0.1:", 0), 0u);
  auto client = http_client(emulator, cert);
  client->enable_server_certificate_verification(true);

  auto config = client->Get("/_emulator/config");
  ASSERT_TRUE(config) << httplib::to_string(config.error());
  JsonPtr json = qbo_emulator::parse_json(config->body);
  EXPECT_EQ(str(json.get(), "QUILLMARK_sandboxBaseURL"), emulator.baseURL() + "/sandbox");

  auto tokens = client->Post("/_emulator/tokens", R"({"environment":"sandbox"})", "application/json");
  ASSERT_TRUE(tokens);
  JsonPtr set = qbo_emulator::parse_json(tokens->body);
  auto page = client->Get((std::string("/sandbox/v3/company/") + kSandboxRealm + "/query").c_str(),
                          {{"query", "select * from Customer maxresults 3"}},
                          {{"Authorization", "Bearer " + str(set.get(), "access_token")}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("\"maxResults\":3"), std::string::npos);

  // This client is never given the test's certificate, so verification fails and the result
  // converts to false.
  httplib::Client untrusting(emulator.baseURL());
  untrusting.enable_server_certificate_verification(true);
  untrusting.set_ca_cert_path("/nonexistent");
  EXPECT_FALSE(untrusting.Get("/_emulator/config")) << "an untrusted certificate is refused";

  EXPECT_EQ(emulator.Stop(kCleanStop), 0);
}

}  // namespace
}  // namespace emulator_test
