// Refused tokens answered in the service's own envelopes: the lower-case JSON one of 401 and 403, and the
// XML fault of a token used on another company's path. The texts are the service's, pinned here.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

const char kAuthorizationFailed[] =
    R"({"warnings":null,"intuitObject":null,"fault":{"error":[{"message":"message=AuthorizationFailed; )"
    R"(errorCode=003100; statusCode=403","detail":null,"code":"3100","element":null}],"type":"SERVICE"},)"
    R"("report":null,"queryResponse":null,"batchItemResponse":[],"attachableResponse":[],)"
    R"("syncErrorResponse":null,"requestId":null,"time":0,"status":null,"cdcresponse":[]})";
const char kMalformedToken[] =
    R"({"warnings":null,"intuitObject":null,"fault":{"error":[{"message":"message=AuthenticationFailed; )"
    R"(errorCode=003200; statusCode=401","detail":"Malformed bearer token: too short or too long",)"
    R"("code":"3200","element":null}],"type":"AUTHENTICATION"},"report":null,"queryResponse":null,)"
    R"("batchItemResponse":[],"attachableResponse":[],"syncErrorResponse":null,"requestId":null,"time":0,)"
    R"("status":null,"cdcresponse":[]})";
const char kNoDetail[] =
    R"({"warnings":null,"intuitObject":null,"fault":{"error":[{"message":"message=AuthenticationFailed; )"
    R"(errorCode=003200; statusCode=401","detail":null,"code":"3200","element":null}],"type":"AUTHENTICATION"},)"
    R"("report":null,"queryResponse":null,"batchItemResponse":[],"attachableResponse":[],)"
    R"("syncErrorResponse":null,"requestId":null,"time":0,"status":null,"cdcresponse":[]})";
const char kOtherCompany[] = R"(<Fault type="AuthenticationFault"><Error code="100">)";

// The text with its epoch-millisecond "time" (13 digits) set to 0.
std::string without_epoch(std::string body) {
  const std::string key = "\"time\":";
  size_t at = body.find(key);
  if (at == std::string::npos) return body;
  size_t digits = at + key.size(), end = digits;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  if (end - digits == 13) body.replace(digits, end - digits, "0");
  return body;
}

class EnvelopeTest : public EmulatorTest {};

TEST_F(EnvelopeTest, RefusedTokensGetTheServicesEnvelopes) {
  JsonPtr production = issue_tokens("production");
  JsonPtr expired = issue_tokens("production", -10);
  std::string sandbox_path = api("customer/58");
  std::string production_path = std::string("/production/v3/company/") + kProductionRealm + "/customer/58";
  struct Case {
    const char* what;
    std::string path;
    std::string token;
    int status;
    const char* body;  // the whole JSON text, or what the XML text holds
  } cases[] = {
      {"a production token on a sandbox path", sandbox_path, str(production.get(), "access_token"), 403,
       kAuthorizationFailed},
      {"a sandbox token on a production path", production_path, access_token_, 403, kAuthorizationFailed},
      {"a token too short to be one", sandbox_path, "nope", 401, kMalformedToken},
      {"a token too long to be one", sandbox_path, std::string(5000, 'A'), 401, kMalformedToken},
      {"a token of the right length never issued", sandbox_path, std::string(160, 'A'), 401, kNoDetail},
      {"a sandbox token on another sandbox company's path",
       "/sandbox/v3/company/4620816365037572/customer/58", access_token_, 401, kOtherCompany},
      {"a production token on another production company's path",
       "/production/v3/company/4620816365037572/customer/58", str(production.get(), "access_token"), 401,
       kOtherCompany},
  };
  for (const Case& c : cases) {
    Answer answer = get(c.path, {}, {{"Authorization", "Bearer " + c.token}, {"Accept", "application/json"}});
    EXPECT_EQ(answer.status, c.status) << c.what;
    std::string type = answer.headers.find("Content-Type")->second;
    if (c.body == kOtherCompany) {
      EXPECT_EQ(type, "application/xml") << c.what;
      EXPECT_NE(answer.body.find(c.body), std::string::npos) << c.what << ": " << answer.body;
    } else {
      EXPECT_EQ(type, "application/json") << c.what;
      EXPECT_EQ(without_epoch(answer.body), c.body) << c.what;
      EXPECT_NE(without_epoch(answer.body), answer.body) << c.what << ": the time is epoch milliseconds";
    }
  }

  Answer late = get(sandbox_path, {}, {{"Authorization", "Bearer " + str(expired.get(), "access_token")}});
  EXPECT_EQ(late.status, 401) << "an expired token is refused as expired wherever it is sent";
  EXPECT_NE(late.body.find("\"detail\":\"Token expired: "), std::string::npos) << late.body;
}

TEST_F(EnvelopeTest, AskedForXmlTheSameRefusalsAreXml) {
  JsonPtr production = issue_tokens("production");
  struct Case {
    const char* what;
    std::string token;
    int status;
    const char* holds;
  } cases[] = {
      {"the other environment", str(production.get(), "access_token"), 403,
       R"(<Fault type="SERVICE"><Error code="3100"><Message>message=AuthorizationFailed; errorCode=003100; )"
       R"(statusCode=403</Message></Error></Fault>)"},
      {"a malformed token", "nope", 401,
       R"(<Error code="3200"><Message>message=AuthenticationFailed; errorCode=003200; statusCode=401</Message>)"
       R"(<Detail>Malformed bearer token: too short or too long</Detail></Error>)"},
  };
  for (const Case& c : cases) {
    Answer answer =
        get(api("customer/58"), {}, {{"Authorization", "Bearer " + c.token}, {"Accept", "application/xml"}});
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_NE(answer.body.find(c.holds), std::string::npos) << c.what << ": " << answer.body;
  }
}

}  // namespace
}  // namespace emulator_test
