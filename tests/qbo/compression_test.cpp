// Compressed answers as a script sees them through the host: every request of the plug-in but the file fetch
// asks for gzip or deflate unless the setting compressAnswers is 0, an encoded answer reads exactly as the
// plain one, and one that inflates past maxResponseMegabytes fails with the too-large code.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/http/encoded_answers.h"
#include "tests/http/local_servers.h"
#include "tests/qbo/client_fixture.h"

namespace {

using http_test::EncodedAnswer;
using http_test::Encoding;
using http_test::ScriptedServer;

std::string CompanyInfoAnswer() {
  const std::string body = R"({"CompanyInfo":{"CompanyName":"Scripted Company"}})";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct SettingRow {
  std::string name;
  std::string compressAnswers;  // "" leaves the default
  std::string expected;         // Accept-Encoding of every request but the file fetch
};

void PrintTo(const SettingRow& row, std::ostream* out) {
  *out << row.name;
}

class CompressionSetting : public ClientTest, public ::testing::WithParamInterface<SettingRow> {};

// An expired session without client credentials (the lookup page, then the token endpoint, then the company
// test), a query, an upload and an attachment's download (its link, then the file itself).
TEST_P(CompressionSetting, DecidesTheAcceptEncodingOfEveryRequestButTheFileFetch) {
  const SettingRow& row = GetParam();
  std::map<std::string, std::string> overrides;
  if (!row.compressAnswers.empty()) overrides["compressAnswers"] = row.compressAnswers;
  StartPlugin(overrides, false);
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens("production", -60))), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  const std::string upload = tempDir_ + "/note.txt";
  http_test::WriteFile(upload, "delivered");
  ASSERT_EQ(Call("KVTL_SUploadAttachment", {"Invoice", "130", upload}), "0") << Status();
  ASSERT_EQ(Call("KVTL_SDownloadAttachment", {"170", tempDir_ + "/receipt.txt"}), "0") << Status();

  std::vector<std::string> seen;
  for (const RecordedRequest& r : Requests()) {
    SCOPED_TRACE(r.method + " " + r.path);
    const bool fileFetch = r.path.rfind("/_files/", 0) == 0;
    EXPECT_EQ(r.header("accept-encoding"), fileFetch ? "" : row.expected);
    seen.push_back(r.path);
  }
  auto saw = [&](const std::string& part) {
    for (const std::string& path : seen)
      if (path.find(part) != std::string::npos) return true;
    return false;
  };
  for (const char* part : {"oauthLookup", "/oauth2/v1/tokens/bearer", "/companyinfo/", "/query", "/upload",
                           "/download/170", "/_files/"}) {
    EXPECT_TRUE(saw(part)) << "no request to " << part;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CompressionSetting,
                         ::testing::Values(SettingRow{"Default", "", "gzip, deflate"},
                                           SettingRow{"On", "1", "gzip, deflate"},
                                           SettingRow{"Off", "0", ""}),
                         [](const ::testing::TestParamInfo<SettingRow>& testCase) {
                           return testCase.param.name;
                         });

class EncodedAnswersThroughHost : public ClientTest {
 protected:
  // What a script sees of `answer` to its request: the result of KVTL_RqExecute, the status and the response
  // as JSON (of a batch: the batch answers).
  std::vector<std::string> ScriptSees(const std::string& answer, bool batch) {
    ScriptedServer api({answer}, "/companyinfo/", CompanyInfoAnswer());
    StartPlugin({{"productionBaseURL", api.Url("/production")}});
    EXPECT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
    if (batch) {
      EXPECT_EQ(Call("KVTL_RqNew", {"Create", "Customer"}), "0");
      EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", "Batch Customer"}), "0");
      EXPECT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
    } else {
      EXPECT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    }
    return {Call("KVTL_RqExecute"), Status(), Call("KVTL_SGetJSON", {batch ? "batchresponse" : "rs"})};
  }
};

// Each row a recorded answer of the service, served plain, gzip and deflate.
TEST_F(EncodedAnswersThroughHost, ReadExactlyAsThePlainOne) {
  struct Row {
    std::string file;
    int status;
    std::string contentType;
    bool batch;
    std::string executed;  // the result of KVTL_RqExecute
  };
  const Row rows[] = {
      {"customer_page_1000.json", 200, "application/json;charset=UTF-8", false, "0"},
      {"fault_500_system_fault.xml", 500, "application/xml", false, "!!ERROR!!"},
      {"fault_400_unsupported_property.json", 400, "application/json", false, "!!ERROR!!"},
      {"batch_response.json", 200, "application/json", true, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string plain = http_test::Sample(row.file);
    const std::vector<std::string> plainSeen =
        ScriptSees(EncodedAnswer(row.status, row.contentType, plain, Encoding::Identity), row.batch);
    ASSERT_EQ(plainSeen[0], row.executed) << plainSeen[1];
    for (Encoding encoding : {Encoding::Gzip, Encoding::Deflate}) {
      SCOPED_TRACE(http_test::EncodingName(encoding));
      const std::vector<std::string> seen =
          ScriptSees(EncodedAnswer(row.status, row.contentType, plain, encoding), row.batch);
      for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == plainSeen[i]) << "result " << i;
    }
  }
}

TEST_F(EncodedAnswersThroughHost, AnAnswerThatInflatesPastTheLimitFailsAsTooLarge) {
  const std::string bomb = http_test::GzipOfZeros(size_t{20} << 20);
  ScriptedServer api({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                      "Content-Length: " +
                      std::to_string(bomb.size()) + "\r\n\r\n" + bomb},
                     "/companyinfo/", CompanyInfoAnswer());
  StartPlugin({{"productionBaseURL", api.Url("/production")}, {"maxResponseMegabytes", "1"}});
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1103\nSEVERITY: EXCEPTION\nMESSAGE: The server's answer is larger than the size limit.\n"
            "SOURCE: KVTL_RqExecute");
}

}  // namespace
