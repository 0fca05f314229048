/*
 * Connects a test to two parties, the plug-in in its host and an emulator reached over HTTP. SetUp
 * resets the shared emulator, StartPlugin passes settings through environment variables and loads
 * the plug-in, and the token and session helpers turn emulator answers into strings the plug-in
 * can load. Along the way they collect credentials in secrets_, which TearDown searches for in the
 * finished log. StartPlugin also fixes which emulator the later helpers talk to, so a test with
 * its own emulator must call it before them.
 */
#include "tests/qbo/client_fixture.h"

#include <jansson.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/text/ascii.h"
#include "platform/text/base64.h"
#include "tools/fmhost/values.h"

const char kProductionClientId[] = "QMprodClientId0000000000000000000000000000000000";
const char kProductionClientSecret[] = "QMprodSecret000000000000000000000000000";
const char kSandboxClientId[] = "QMsandboxClientId000000000000000000000000000000";
const char kSandboxClientSecret[] = "QMsandboxSecret00000000000000000000000";
const char kProductionRealm[] = "9341452093841029";

namespace {

// A missing member, a non-string value and a null object all give "", because jansson returns null
// for each of them.
std::string StringMember(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "";
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
  return text::EncodeBase64(bytes);
}

// Control characters pass through unescaped, so the text must not hold raw line breaks if the
// result is to be valid JSON.
std::string QuotedJson(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string DecodeBase64(const std::string& encoded) {
  return text::DecodeBase64Prefix(encoded);
}

// For example, a decoded "a=1=2|*|b" gives {"a", "1=2"} and {"b", ""}. Empty text still gives one
// item, with empty key and value.
std::vector<std::pair<std::string, std::string>> SessionItems(const std::string& sessionInfo) {
  std::string text = DecodeBase64(sessionInfo);
  std::vector<std::pair<std::string, std::string>> items;
  size_t start = 0;
  while (true) {
    size_t at = text.find("|*|", start);
    std::string item = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    size_t eq = item.find('=');
    // Without "=", eq is npos and substr(0, npos) takes the whole item as the key.
    items.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
    if (at == std::string::npos) break;
    start = at + 3;
  }
  return items;
}

void ClientTest::SetUp() {
  PluginTest::SetUp();
  ASSERT_TRUE(Emulator().running());
  ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
  for (const char* secret : {kProductionClientSecret, kSandboxClientSecret}) AddSecret(secret);
  // HTTP Basic authentication sends id:secret in base64, a form the search for the bare secret
  // would not find.
  AddSecret(EncodeBase64(std::string(kProductionClientId) + ":" + kProductionClientSecret));
  AddSecret(EncodeBase64(std::string(kSandboxClientId) + ":" + kSandboxClientSecret));
}

void ClientTest::StartPlugin(const std::map<std::string, std::string>& overrides, bool withCredentials,
                             EmulatorProcess* emulator) {
  // Remembered so that tokens, faults and recorded requests come from the same emulator the
  // plug-in uses.
  emulator_ = emulator ? emulator : &Emulator();
  std::map<std::string, std::string> settings = emulator_->settings();
  if (withCredentials) {
    settings["QUILLMARK_clientID"] = kProductionClientId;
    settings["QUILLMARK_clientSecret"] = kProductionClientSecret;
    settings["QUILLMARK_clientIDDev"] = kSandboxClientId;
    settings["QUILLMARK_clientSecretDev"] = kSandboxClientSecret;
  }
  // Applied last, so an override wins over both the emulator's settings and the credentials. Names
  // come without the prefix: "compressAnswers" sets QUILLMARK_compressAnswers.
  for (const auto& [name, value] : overrides) settings["QUILLMARK_" + name] = value;
  for (const auto& [name, value] : settings) {
    setenv(name.c_str(), value.c_str(), 1);
    // TearDown unsets these names. A second start in one test lists names twice, which is harmless
    // because unsetting an absent variable does nothing.
    setVariables_.push_back(name);
  }
  LoadPlugin();
  ASSERT_TRUE(host().loaded());
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
}

void ClientTest::TearDown() {
  if (host_) host_->Unload();  // the closing banner, and every line flushed
  std::string log = ReadLog();
  EXPECT_FALSE(log.empty());
  // Every bearer token and refresh token that went over the wire, also those the plug-in got by refreshing.
  if (emulator_ != nullptr) {
    // Must run before the search below, since it adds to secrets_ the tokens that no helper saw.
    for (const RecordedRequest& r : Requests(2000)) {
      std::string authorization = r.header("authorization");
      if (authorization.rfind("Bearer ", 0) == 0) AddSecret(authorization.substr(7));
      // The "=" in the pattern skips the value in "grant_type=refresh_token&" and finds the field
      // itself. The 14 below is the pattern's length.
      size_t at = r.body.find("refresh_token=");
      if (at != std::string::npos) AddSecret(r.body.substr(at + 14));
    }
  }
  // An empty secret would match at position 0 of any log, which is why AddSecret drops empty
  // strings. The failure message leaves the secret out.
  for (const std::string& secret : secrets_)
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log";
  // The emulator's token shapes: no access or refresh token of any set, known or not, reached the log.
  EXPECT_EQ(log.find("eyJlbmMiOiJBMTI4Q0JDLUhTMjU2IiwiYWxnIjoiZGlyIn0"), std::string::npos);
  // Counts the digits right after each "AB11": seven pass as chance text, eight or more fail.
  for (size_t at = log.find("AB11"); at != std::string::npos; at = log.find("AB11", at + 1)) {
    size_t digits = 0;
    while (at + 4 + digits < log.size() && std::isdigit(static_cast<unsigned char>(log[at + 4 + digits])))
      ++digits;
    EXPECT_LT(digits, 8u) << "a refresh token in the log";
  }
  // The environment belongs to the whole process, so settings left here would reach the next test.
  for (const std::string& name : setVariables_) unsetenv(name.c_str());
  PluginTest::TearDown();
}

// A negative expiresIn, such as -60, asks for a token that has already expired. Before StartPlugin
// the request goes to the shared emulator.
TokenSet ClientTest::IssueTokens(const std::string& environment, long long expiresIn,
                                 const std::string& realmId) {
  EmulatorProcess& e = emulator_ ? *emulator_ : Emulator();
  const std::string realm = realmId.empty() ? "" : ",\"realmId\":\"" + realmId + "\"";
  HttpAnswer answer = e.Post("/_emulator/tokens", "{\"environment\":\"" + environment + "\",\"expiresIn\":" +
                                                      std::to_string(expiresIn) + realm + "}");
  TokenSet set;
  json_t* root = json_loads(answer.body.c_str(), 0, nullptr);
  EXPECT_TRUE(json_is_object(root)) << answer.body;
  // An unparsable answer has already failed the expectation, and the caller gets a set with empty
  // strings and expiry 0.
  if (!root) return set;
  set.environment = environment;
  set.realmId = StringMember(root, "realmId");
  set.accessToken = StringMember(root, "access_token");
  set.refreshToken = StringMember(root, "refresh_token");
  set.expiresOn = json_integer_value(json_object_get(root, "expires_on"));
  json_decref(root);
  AddSecret(set.accessToken);
  AddSecret(set.refreshToken);
  return set;
}

std::vector<std::pair<std::string, std::string>> ClientTest::ItemsFor(const TokenSet& tokens) const {
  char expiresOn[64];
  // "%f" writes six decimals, so 1700000000 becomes "1700000000.000000". The real expiry is only
  // here, as expires_in stays "3600" for every token.
  std::snprintf(expiresOn, sizeof expiresOn, "%f", static_cast<double>(tokens.expiresOn));
  return {{"token_type", "bearer"},
          {"expires_in", "3600"},
          {"refresh_token", tokens.refreshToken},
          {"x_refresh_token_expires_in", "8726400"},
          {"access_token", tokens.accessToken},
          {"expires_on", expiresOn},
          {"companyId", tokens.realmId},
          {"callbackUrl", "https://example.com/authorize/quillmark"},
          {"oauth_type", "2"},
          {"debugSession", tokens.environment == "sandbox" ? "true" : "false"}};
}

// The reverse of the split in SessionItems. Nothing is escaped, so a value containing "|*|" would
// come apart into two items there.
std::string ClientTest::Join(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string text;
  for (const auto& [key, value] : items) text += (text.empty() ? "" : "|*|") + key + "=" + value;
  return text;
}

std::string ClientTest::SessionInfo(const TokenSet& tokens,
                                    const std::map<std::string, std::string>& replace) {
  auto items = ItemsFor(tokens);
  for (auto& item : items) {
    // Replacement changes values in place and keeps the order; a key that is not among the items
    // is ignored, not added.
    auto it = replace.find(item.first);
    if (it != replace.end()) item.second = it->second;
  }
  std::string info = EncodeBase64(Join(items));
  AddSecret(info);
  return info;
}

std::string ClientTest::LoadSession(const std::string& sessionInfo) {
  // Registered before the call, so the string is checked for in the log even when loading fails.
  AddSecret(sessionInfo);
  return Call("KVTL_SLoadSessionInfo", {sessionInfo});
}

std::string ClientTest::SaveSession() {
  std::string info = Call("KVTL_SSaveSessionInfo");
  // The error marker is no secret, and registering it would fail any test whose log mentions it.
  if (info != "!!ERROR!!") {
    AddSecret(info);
    AddSecret(DecodeBase64(info));
  }
  return info;
}

std::vector<RecordedRequest> ClientTest::Requests(size_t count) {
  EmulatorProcess& e = emulator_ ? *emulator_ : Emulator();
  HttpAnswer answer = e.Get("/_emulator/requests?last=" + std::to_string(count));
  std::vector<RecordedRequest> requests;
  // Bodies may hold any byte, NUL included (uploads of binary files).
  json_t* root = json_loadb(answer.body.data(), answer.body.size(), JSON_ALLOW_NUL, nullptr);
  // If parsing fails, root is null, the loop runs zero times and the result is empty.
  EXPECT_TRUE(json_is_array(root)) << answer.body;
  size_t i;
  json_t* entry;
  json_array_foreach(root, i, entry) {
    json_t* bodyValue = json_object_get(entry, "body");
    // The body is built from pointer and length, because a plain C string would end at the first
    // NUL.
    RecordedRequest r{StringMember(entry, "method"),
                      StringMember(entry, "path"),
                      StringMember(entry, "query"),
                      std::string(json_string_value(bodyValue) ? json_string_value(bodyValue) : "",
                                  json_string_length(bodyValue)),
                      {}};
    const char* name;
    json_t* value;
    json_object_foreach(json_object_get(entry, "headers"), name, value) {
      // RecordedRequest::header compares names exactly, so they are lowered here.
      r.headers[ToLowerAscii(name)] = json_string_value(value) ? json_string_value(value) : "";
    }
    requests.push_back(std::move(r));
  }
  json_decref(root);
  return requests;
}

RecordedRequest ClientTest::LastRequest() {
  std::vector<RecordedRequest> last = Requests(1);
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. An
  // empty record therefore yields a blank request.
  EXPECT_EQ(last.size(), 1u);
  return last.empty() ? RecordedRequest{} : last.back();
}

void ClientTest::AddFault(const std::string& json) {
  EmulatorProcess& e = emulator_ ? *emulator_ : Emulator();
  HttpAnswer answer = e.Post("/_emulator/faults", json);
  ASSERT_EQ(answer.status, 200) << answer.body;
}

long long ClientTest::Connections() {
  EmulatorProcess& e = emulator_ ? *emulator_ : Emulator();
  json_t* root = json_loads(e.Get("/_emulator/stats").body.c_str(), 0, nullptr);
  // A missing or non-integer member reads as 0, the same as no connections.
  long long connections = json_integer_value(json_object_get(root, "connections"));
  json_decref(root);
  return connections;
}

// The order matters: the reset comes first, and tokens are issued after StartPlugin has chosen the
// emulator and before the session is built from them.
void SessionTest::SetUp() {
  ClientTest::SetUp();
  StartPlugin();
  tokens_ = IssueTokens();
  ASSERT_EQ(LoadSession(SessionInfo(tokens_)), "0") << Status();
}
