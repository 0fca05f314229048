#include "tests/emulator/emulator_harness.h"

namespace emulator_test {

EmulatorProcess* EmulatorTest::process_ = nullptr;
httplib::Client* EmulatorTest::client_ = nullptr;

std::unique_ptr<httplib::Client> http_client(const EmulatorProcess& emulator, const std::string& ca_file) {
  auto client = std::make_unique<httplib::Client>(emulator.baseURL());
  if (!ca_file.empty()) client->set_ca_cert_path(ca_file.c_str());
  client->set_keep_alive(true);
  client->set_read_timeout(30, 0);
  return client;
}

void EmulatorTest::StartEmulator(const std::vector<std::string>& args) {
  process_ = new EmulatorProcess;
  std::string error;
  ASSERT_TRUE(process_->Start(args, &error)) << error;
  client_ = http_client(*process_).release();
}

void EmulatorTest::TearDownTestSuite() {
  delete client_;
  client_ = nullptr;
  if (process_) {
    EXPECT_EQ(process_->Stop(kCleanStop), 0) << "the emulator must stop cleanly on SIGTERM";
  }
  delete process_;
  process_ = nullptr;
}

void EmulatorTest::SetUp() {
  ASSERT_NE(client_, nullptr);
  ASSERT_EQ(post("/_emulator/reset", "{}").status, 200);
  JsonPtr tokens = issue_tokens("sandbox");
  access_token_ = str(tokens.get(), "access_token");
  ASSERT_FALSE(access_token_.empty());
}

static Answer to_answer(const httplib::Result& result) {
  Answer answer;
  if (result) {
    answer.status = result->status;
    answer.body = result->body;
    answer.headers = result->headers;
  }
  return answer;
}

Answer EmulatorTest::get(const std::string& path, const httplib::Params& params,
                         const httplib::Headers& headers) {
  return to_answer(client_->Get(path.c_str(), params, headers));
}

Answer EmulatorTest::post(const std::string& path, const std::string& body, const std::string& content_type,
                          const httplib::Headers& headers) {
  return to_answer(client_->Post(path.c_str(), headers, body, content_type.c_str()));
}

Answer EmulatorTest::query(const std::string& text) {
  return get(api("query"), {{"query", text}, {"minorversion", "75"}}, bearer());
}

Answer EmulatorTest::api_post(const std::string& resource, const std::string& body,
                              const httplib::Params& params) {
  std::string path = api(resource) + "?" + httplib::detail::params_to_query_str(params);
  return post(path, body, "application/json", bearer());
}

const json_t* EmulatorTest::query_response(const std::string& text, JsonPtr* holder) {
  Answer answer = query(text);
  EXPECT_EQ(answer.status, 200) << text << "\n" << answer.body;
  *holder = answer.json();
  return json_object_get(holder->get(), "QueryResponse");
}

JsonPtr EmulatorTest::issue_tokens(const std::string& environment, long long expires_in) {
  Answer answer = post("/_emulator/tokens", "{\"environment\":\"" + environment +
                                                "\",\"expiresIn\":" + std::to_string(expires_in) + "}");
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.json();
}

std::string str(const json_t* object, const char* key) {
  return qbo_emulator::string_member(object, key);
}

size_t rows(const json_t* query_response, const char* entity) {
  return json_array_size(json_object_get(query_response, entity));
}

}  // namespace emulator_test
