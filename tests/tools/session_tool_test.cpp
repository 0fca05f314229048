// The session tool end to end against the emulator: making a string from a refresh token, testing and
// renewing it, refused and unreachable token endpoints, and the command line.
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qbo/base64.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_emulator.h"
#include "tests/tools/run_program.h"

namespace {

const char kProductionClientId[] = "QMprodClientId0000000000000000000000000000000000";
const char kProductionClientSecret[] = "QMprodSecret000000000000000000000000000";
const char kSandboxClientId[] = "QMsandboxClientId000000000000000000000000000000";
const char kSandboxClientSecret[] = "QMsandboxSecret00000000000000000000000";

struct Tokens {
  std::string realm, access, refresh;
  long long expiresOn = 0;
};

std::string Member(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "";
}

std::vector<std::pair<std::string, std::string>> Items(const std::string& info) {
  std::vector<std::pair<std::string, std::string>> items;
  std::optional<std::string> text = Base64Decode(info);
  if (!text) return items;
  size_t start = 0;
  while (true) {
    size_t at = text->find("|*|", start);
    std::string item = text->substr(start, at == std::string::npos ? std::string::npos : at - start);
    size_t eq = item.find('=');
    items.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
    if (at == std::string::npos) return items;
    start = at + 3;
  }
}

std::string Item(const std::string& info, const std::string& key) {
  for (const auto& [k, v] : Items(info))
    if (k == key) return v;
  return "";
}

class SessionToolTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // A fresh emulator data set and the environment that points the tool at it.
  void Reset() {
    ASSERT_TRUE(Emulator().running());
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    env_ = Emulator().settings();
    env_["TZ"] = "UTC";
  }
  void TearDown() override {
    // No run printed a token or a client secret in the clear.
    for (const ProgramRun& run : runs_) {
      for (const std::string& secret : secrets_) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << "a secret on standard output";
        EXPECT_EQ(run.err.find(secret), std::string::npos) << "a secret on standard error";
      }
    }
  }

  void WithCredentialSettings() {
    env_["QUILLMARK_clientID"] = kProductionClientId;
    env_["QUILLMARK_clientSecret"] = kProductionClientSecret;
    env_["QUILLMARK_clientIDDev"] = kSandboxClientId;
    env_["QUILLMARK_clientSecretDev"] = kSandboxClientSecret;
  }

  Tokens Issue(const std::string& environment, long long expiresIn = 3600) {
    HttpAnswer answer =
        Emulator().Post("/_emulator/tokens", "{\"environment\":\"" + environment +
                                                 "\",\"expiresIn\":" + std::to_string(expiresIn) + "}");
    Tokens t;
    json_t* root = json_loads(answer.body.c_str(), 0, nullptr);
    EXPECT_TRUE(json_is_object(root)) << answer.body;
    if (root == nullptr) return t;
    t.realm = Member(root, "realmId");
    t.access = Member(root, "access_token");
    t.refresh = Member(root, "refresh_token");
    t.expiresOn = json_integer_value(json_object_get(root, "expires_on"));
    json_decref(root);
    secrets_.push_back(t.access);
    secrets_.push_back(t.refresh);
    return t;
  }

  ProgramRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
    runs_.push_back(RunProgram(QUILLMARK_SESSION_BINARY, args, input, env_));
    return runs_.back();
  }

  // The emulator's last request outside its control routes.
  std::string LastRequestHeader(const std::string& name) {
    HttpAnswer answer = Emulator().Get("/_emulator/requests?last=1");
    json_t* root = json_loads(answer.body.c_str(), 0, nullptr);
    std::string value = Member(json_object_get(json_array_get(root, 0), "headers"), name.c_str());
    json_decref(root);
    return value;
  }

  ScratchDir dir_{"quillmark-session-tool"};
  std::map<std::string, std::string> env_;
  std::vector<std::string> secrets_ = {kProductionClientSecret, kSandboxClientSecret};
  std::vector<ProgramRun> runs_;
};

TEST_F(SessionToolTest, MakesAStringThePlugInLoads) {
  struct Case {
    std::string environment;
    std::string source;       // "arg", "stdin" or "file"
    std::string credentials;  // "flags", "settings" or "lookup"
  };
  const std::vector<Case> cases = {
      {"production", "arg", "flags"},
      {"sandbox", "stdin", "settings"},
      {"production", "file", "lookup"},
      {"sandbox", "file", "flags"},
  };
  const std::string tokenFile = dir_.File("refresh_token.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.source + " " + c.credentials);
    Reset();
    if (c.credentials == "settings") WithCredentialSettings();
    bool sandbox = c.environment == "sandbox";
    Tokens t = Issue(c.environment);
    std::vector<std::string> args = {"make", "--realm", t.realm};
    std::string input;
    if (c.source == "arg") {
      args.insert(args.end(), {"--refresh-token", t.refresh});
    } else if (c.source == "stdin") {
      args.insert(args.end(), {"--refresh-token", "-"});
      input = t.refresh + "\n";
    } else {
      std::ofstream(tokenFile) << t.refresh << "\n";
      args.insert(args.end(), {"--refresh-token-file", tokenFile});
    }
    if (sandbox) args.push_back("--sandbox");
    if (c.credentials == "flags")
      args.insert(args.end(), {"--client-id", sandbox ? kSandboxClientId : kProductionClientId,
                               "--client-secret", sandbox ? kSandboxClientSecret : kProductionClientSecret});
    ProgramRun made = Tool(args, input);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    ASSERT_EQ(made.out.back(), '\n');
    std::string info = made.out.substr(0, made.out.size() - 1);
    EXPECT_EQ(info.find('\n'), std::string::npos);
    EXPECT_EQ(
        LastRequestHeader("Authorization"),
        "Basic " + Base64Encode(sandbox ? std::string(kSandboxClientId) + ":" + kSandboxClientSecret
                                        : std::string(kProductionClientId) + ":" + kProductionClientSecret));

    // The ten items in the plug-in's order, with a new token pair from the grant.
    std::vector<std::string> keys;
    for (const auto& [k, v] : Items(info)) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"token_type", "expires_in", "refresh_token",
                                              "x_refresh_token_expires_in", "access_token", "expires_on",
                                              "companyId", "callbackUrl", "oauth_type", "debugSession"}));
    std::string newRefresh = Item(info, "refresh_token");
    secrets_.push_back(newRefresh);
    secrets_.push_back(Item(info, "access_token"));
    EXPECT_NE(newRefresh, t.refresh);
    EXPECT_EQ(Item(info, "companyId"), t.realm);
    EXPECT_EQ(Item(info, "debugSession"), sandbox ? "true" : "false");
    EXPECT_EQ(Item(info, "callbackUrl"), env_["QUILLMARK_redirectPageURL"]);

    ProgramRun tested = Tool({"test", info});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(tested.out, std::string("Company: ") +
                              (sandbox ? "Sandbox Company US 1" : "Larkspur Garden Supply") +
                              "\nEnvironment: " + c.environment + "\nCompany ID: " + t.realm + "\n");
    EXPECT_EQ(tested.err, "");
  }
  std::remove(tokenFile.c_str());
}

TEST_F(SessionToolTest, RefusedAndUnreachableTokenEndpoints) {
  WithCredentialSettings();
  Tokens used = Issue("production");
  ASSERT_EQ(Tool({"make", "--realm", used.realm, "--refresh-token", used.refresh}).status, 0);
  Tokens revoked = Issue("sandbox");
  ASSERT_EQ(
      Emulator().Post("/_emulator/tokens/revoke", "{\"refresh_token\":\"" + revoked.refresh + "\"}").status,
      200);
  Tokens other = Issue("production");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const std::vector<Case> cases = {
      // A refresh token is good for one grant: the emulator rotates it as the service does.
      {"used", {"make", "--realm", used.realm, "--refresh-token", used.refresh}, {}, "invalid_grant"},
      {"revoked",
       {"make", "--realm", revoked.realm, "--refresh-token", revoked.refresh, "--sandbox"},
       {},
       "invalid_grant"},
      // A production token offered as a sandbox one.
      {"environment",
       {"make", "--realm", other.realm, "--refresh-token", other.refresh, "--sandbox"},
       {},
       "invalid_grant"},
      {"client",
       {"make", "--realm", other.realm, "--refresh-token", other.refresh},
       {{"QUILLMARK_clientSecret", "wrong"}},
       "invalid_client"},
      {"unreachable",
       {"make", "--realm", other.realm, "--refresh-token", other.refresh},
       {{"QUILLMARK_tokenEndpointURL", "http://127.0.0.1:1/oauth2/v1/tokens/bearer"}},
       "SOURCE: KVTL_RefreshSession"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> saved = env_;
    for (const auto& [k, v] : c.env) env_[k] = v;
    ProgramRun run = Tool(c.args);
    env_ = saved;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("quillmark-session: the refresh token was not accepted\nCODE: -1000\n", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(SessionToolTest, TestRenewsAnExpiredStringAndSaveKeepsTheNewTokens) {
  WithCredentialSettings();
  Tokens t = Issue("sandbox", -60);
  std::string plain = "token_type=bearer|*|expires_in=3600|*|refresh_token=" + t.refresh +
                      "|*|x_refresh_token_expires_in=8726400|*|access_token=" + t.access +
                      "|*|expires_on=" + std::to_string(t.expiresOn) + ".000000|*|companyId=" + t.realm +
                      "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=true";
  std::string info = Base64Encode(plain);

  // Standard input, --save: the report on standard error, the string alone on standard output.
  ProgramRun saved = Tool({"test", "-", "--save"}, info + "\n");
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.err, "Company: Sandbox Company US 1\nEnvironment: sandbox\nCompany ID: " + t.realm + "\n");
  std::string renewed = saved.out.substr(0, saved.out.size() - 1);
  secrets_.push_back(Item(renewed, "access_token"));
  secrets_.push_back(Item(renewed, "refresh_token"));
  EXPECT_NE(Item(renewed, "refresh_token"), t.refresh);
  EXPECT_GT(std::stoll(Item(renewed, "expires_on")), t.expiresOn);
  EXPECT_EQ(Item(renewed, "callbackUrl"), "https://example.com/cb");

  // The renewed string works and is not renewed again; the old one lost its refresh token.
  ProgramRun again = Tool({"test", renewed});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  ProgramRun old = Tool({"test", info});
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(
      old.out,
      "The session did not load:\nCODE: -1000\nSEVERITY: Error\nMESSAGE: {\"error\":\"invalid_grant\"}\n"
      "SOURCE: refreshOAuth2Token\n");

  // Without --save a renewal is pointed out, since the given string then holds spent tokens.
  Tokens expired = Issue("sandbox", -60);
  std::string second = plain;
  second.replace(second.find(t.refresh), t.refresh.size(), expired.refresh);
  second.replace(second.find(t.access), t.access.size(), expired.access);
  ProgramRun warned = Tool({"test", Base64Encode(second)});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find("the access token was renewed while testing; run with --save"), std::string::npos)
      << warned.err;
}

TEST_F(SessionToolTest, TestReportsTheErrorRecord) {
  WithCredentialSettings();
  Tokens t = Issue("production");
  std::string good = "token_type=bearer|*|expires_in=3600|*|refresh_token=" + t.refresh +
                     "|*|x_refresh_token_expires_in=8726400|*|access_token=" + t.access +
                     "|*|expires_on=" + std::to_string(t.expiresOn) + ".000000|*|companyId=" + t.realm +
                     "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false";
  std::string noValue = good;
  noValue.replace(noValue.find("|*|companyId="), 13, "|*|companyId|*|x=");
  struct Case {
    std::string name, info, record;
  };
  const std::vector<Case> cases = {
      {"not UTF-8", Base64Encode("\xff\xfe"),
       "CODE: -1000\nSEVERITY: EXCEPTION\nMESSAGE: Session info string is invalid. Please specify a valid "
       "session info string.\nSOURCE: SLoadSessionInfo\n"},
      {"item without a value", Base64Encode(noValue),
       "CODE: -990\nSEVERITY: Exception\nMESSAGE: Error decoding the OAuth Session Information.\n"
       "SOURCE: KVTL_SLoadSessionInfo\n"},
      {"token of another environment", Base64Encode(good.substr(0, good.size() - 5) + "true"),
       "SOURCE: TestOAuth2AccessToken\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Tool({"test", c.info});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind("The session did not load:\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(c.record), std::string::npos) << run.out;
  }
}

// A session saved in the older OAuth 1.0a form: `test --save` migrates it as the plug-in does and prints
// the OAuth 2.0 string that replaces it.
TEST_F(SessionToolTest, TestSaveTurnsALegacyStringIntoAnOAuth2One) {
  struct Legacy {
    std::string environment, consumerKey, consumerSecret, token, tokenSecret, realm, company;
  };
  const Legacy production{"production",
                          "qyprdProdConsumerKey0000000000",
                          "ProdConsumerSecret0000000000000000000000",
                          "qyprdProdAccessToken000000000000000000000000000",
                          "ProdTokenSecret0000000000000000000000000",
                          "9341452093841029",
                          "Larkspur Garden Supply"};
  const Legacy sandbox{"sandbox",
                       "qyprdSandConsumerKey0000000000",
                       "SandConsumerSecret0000000000000000000000",
                       "qyprdSandAccessToken000000000000000000000000000",
                       "SandTokenSecret0000000000000000000000000",
                       "123146096291789",
                       "Sandbox Company US 1"};
  WithCredentialSettings();
  env_["QUILLMARK_oauth1ConsumerKey"] = production.consumerKey;
  env_["QUILLMARK_oauth1ConsumerSecret"] = production.consumerSecret;
  env_["QUILLMARK_oauth1ConsumerKeyDev"] = sandbox.consumerKey;
  env_["QUILLMARK_oauth1ConsumerSecretDev"] = sandbox.consumerSecret;
  for (const Legacy* l : {&production, &sandbox})
    secrets_.insert(secrets_.end(), {l->consumerSecret, l->token, l->tokenSecret});
  // The ten pieces of the legacy text: token, token secret, realm, verifier, request token and secret, two
  // URLs, the product and the environment.
  auto legacyString = [](const Legacy& l, const std::string& token) {
    return Base64Encode(token + "|*|" + l.tokenSecret + "|*|" + l.realm +
                        "|*|verifier123|*|qyprdRequestToken|*|requestSecret|*|"
                        "https://appcenter.example/Connect/Begin|*|http://example.com/cb|*|QBO|*|" +
                        (l.environment == "sandbox" ? "true" : "false"));
  };

  for (const Legacy* l : {&production, &sandbox}) {
    SCOPED_TRACE(l->environment);
    std::string legacy = legacyString(*l, l->token);
    EXPECT_NE(Tool({"inspect", legacy}).out.find("legacy OAuth 1.0a session"), std::string::npos);

    ProgramRun saved = Tool({"test", legacy, "--save"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "Company: " + l->company + "\nEnvironment: " + l->environment +
                             "\nCompany ID: " + l->realm + "\n");
    ASSERT_FALSE(saved.out.empty());
    std::string info = saved.out.substr(0, saved.out.size() - 1);
    secrets_.push_back(Item(info, "access_token"));
    secrets_.push_back(Item(info, "refresh_token"));

    ProgramRun shown = Tool({"inspect", info});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.find("legacy"), std::string::npos) << shown.out;
    for (const std::string& line : std::vector<std::string>{
             "token_type                  bearer\n", "oauth_type                  2\n",
             "companyId                   " + l->realm + "\n",
             "debugSession                " +
                 std::string(l->environment == "sandbox" ? "true (sandbox)\n" : "false (production)\n")})
      EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
    // The new string is a session of its own: it loads without another migration or renewal.
    ProgramRun again = Tool({"test", info});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.err, "");
  }

  // A legacy token the service does not know: the error record, and no string.
  ProgramRun refused = Tool({"test", legacyString(production, "qyprdUnknownToken"), "--save"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("oauth_problem=token_rejected"), std::string::npos) << refused.err;
}

// Without the sign-in helper in the bundle there is nothing to sign in with: one clear record, no string.
TEST_F(SessionToolTest, SigninNeedsTheHelperInTheBundle) {
  const std::string bundle = dir_.File("EmptyBundle.fmplugin");
  std::filesystem::create_directories(bundle + "/Contents/Resources");
  ProgramRun run = Tool({"signin", "--sandbox", "--bundle", bundle});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "quillmark-session: the sign-in window could not be opened\nCODE: -990\nSEVERITY: EXCEPTION\n"
            "MESSAGE: Unable to open the supporting authentication app.\nSOURCE: KVTL_BeginSession\n");
}

TEST_F(SessionToolTest, InspectAndTheCommandLine) {
  Tokens t = Issue("production");
  std::string info =
      Base64Encode("token_type=bearer|*|expires_in=3600|*|refresh_token=" + t.refresh +
                   "|*|x_refresh_token_expires_in=8726400|*|access_token=" + t.access +
                   "|*|expires_on=0.000000|*|companyId=" + t.realm +
                   "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false");
  ProgramRun shown = Tool({"inspect", info});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("refresh_token               AB11... (" + std::to_string(t.refresh.size()) +
                           " characters)\n"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\ndebugSession                false (production)\n"), std::string::npos);
  ProgramRun piped = Tool({"inspect"}, info + "\n");
  EXPECT_EQ(piped.out, shown.out);

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;  // the first line of standard error
  };
  const std::vector<Case> cases = {
      {{"inspect", "-"}, "not base64!\n", "quillmark-session: not Base64: byte 0x20 at position 4 of 11"},
      // An empty argument (an unset variable in a calling script) is not standard input.
      {{"inspect", ""}, info, "quillmark-session: empty: no session info string given"},
      {{"inspect", Base64Encode("token_type=x|*|oauth_type=2")},
       "",
       "quillmark-session: damaged: missing items: expires_in, refresh_token, x_refresh_token_expires_in, "
       "access_token, expires_on, companyId, callbackUrl, debugSession"},
      {{}, "", "quillmark-session: no command given"},
      {{"signon"}, "", "quillmark-session: unknown command signon"},
      {{"make", "--refresh-token", "x"}, "", "quillmark-session: make needs --realm"},
      {{"make", "--realm", "1"}, "", "quillmark-session: make needs --refresh-token or --refresh-token-file"},
      {{"make", "--realm", "1", "--refresh-token", "x", "--refresh-token-file", "f"},
       "",
       "quillmark-session: give the refresh token once"},
      {{"make", "--realm", "1", "--refresh-token", "x", "--client-id", "id"},
       "",
       "quillmark-session: --client-id and --client-secret go together"},
      {{"make", "--realm", "12|*|3", "--refresh-token", "x"},
       "",
       "quillmark-session: --realm: a company (realm) id is letters and digits"},
      {{"make", "--realm", "1", "--refresh-token", "-"},
       "two words\n",
       "quillmark-session: the refresh token is empty or holds white space, control characters or \"|*|\""},
      {{"make", "--realm", "1", "--refresh-token-file", "/nonexistent/token"},
       "",
       "quillmark-session: cannot read /nonexistent/token"},
      {{"inspect", "a", "b"}, "", "quillmark-session: unexpected argument for inspect: b"},
      {{"test", info, "--sandbox"}, "", "quillmark-session: unexpected argument for test: --sandbox"},
      {{"signin", "--save"}, "", "quillmark-session: unexpected argument for signin: --save"},
      {{"signin", info},
       "",
       "quillmark-session: unexpected argument for signin: " + info.substr(0, 12) + "..."},
  };
  for (const Case& c : cases) {
    ProgramRun run = Tool(c.args, c.input);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
  }

  ProgramRun help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: quillmark-session make --realm ID", 0), 0u) << help.out;
  EXPECT_EQ(Tool({"make", "-h"}).out, help.out);
}

}  // namespace
