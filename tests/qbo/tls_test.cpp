// The client over HTTPS: an emulator with a self-signed certificate for 127.0.0.1, trusted through the
// caBundle setting, and refused when nothing trusts it.
#include <cstdlib>

#include "tests/qbo/client_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

// One certificate and one emulator process, made once, serve every test in the suite; the static
// members hold them, and SetUp resets the emulator before each test.
class TlsTest : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("quillmark-tls");
    // The client connects to an IP address, so the certificate names it as an IP subjectAltName.
    // The -nodes option leaves the key without a passphrase, so the server can read it unattended.
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout '" +
        dir_->File("key.pem") + "' -out '" + Certificate() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    emulator_tls_ = new EmulatorProcess();
    emulator_tls_->set_caBundle(Certificate());
    std::string error;
    ASSERT_TRUE(
        emulator_tls_->Start({"--tls-cert", Certificate(), "--tls-key", dir_->File("key.pem")}, &error))
        << error;
  }
  static void TearDownTestSuite() {
    // The process goes first, since its certificate and key files live in the scratch directory.
    delete emulator_tls_;
    emulator_tls_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Certificate() { return dir_->File("cert.pem"); }

  void SetUp() override {
    ClientTest::SetUp();
    // A failed openssl run leaves SetUpTestSuite before the emulator is created, so the pointer
    // can still be null here.
    ASSERT_NE(emulator_tls_, nullptr);
    ASSERT_EQ(emulator_tls_->Post("/_emulator/reset", "{}").status, 200);
  }

  static ScratchDir* dir_;
  static EmulatorProcess* emulator_tls_;
};

ScratchDir* TlsTest::dir_ = nullptr;
EmulatorProcess* TlsTest::emulator_tls_ = nullptr;

TEST_F(TlsTest, TrustedThroughCaBundle) {
  // Also the credentials lookup goes over HTTPS here.
  StartPlugin({{"caBundle", Certificate()}}, false, emulator_tls_);
  // Searching back from position 0 can match only at the start, so this is a prefix check.
  ASSERT_EQ(emulator_tls_->baseURL().rfind("https://127.0.0.1:", 0), 0u);
  // The access token ran out a minute ago, which forces the load to look up the client credentials
  // and refresh before its token test.
  TokenSet tokens = IssueTokens("production", -60);
  ASSERT_EQ(LoadSession(SessionInfo(tokens)), "0") << Status();
  EXPECT_EQ(Requests().size(), 3u);  // lookup, refresh, test

  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", "Amy Lauenstein"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"Id"}), "58");
  EXPECT_NE(Call("KVTL_SCountEntities", {"Customer"}), "!!ERROR!!") << Status();
  EXPECT_NE(SaveSession(), "!!ERROR!!");
}

TEST_F(TlsTest, UntrustedCertificateIsRefused) {
  StartPlugin({}, true, emulator_tls_);
  // These tokens are still current, so the load's first exchange is the token test, which the
  // expected SOURCE names.
  TokenSet tokens = IssueTokens();
  EXPECT_EQ(LoadSession(SessionInfo(tokens)), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1000\nSEVERITY: Info\nMESSAGE: The server's certificate is not trusted or does not name the "
      "server.\nSOURCE: TestOAuth2AccessToken");
  EXPECT_TRUE(Requests().empty());  // refused in the handshake: no request reached the server
  // The load failed without renewing tokens, so there is no session to save.
  EXPECT_EQ(SaveSession(), "!!ERROR!!");
}

}  // namespace
