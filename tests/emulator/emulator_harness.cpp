#include "tests/emulator/emulator_harness.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace emulator_test {

EmulatorProcess* EmulatorTest::process_ = nullptr;
httplib::Client* EmulatorTest::client_ = nullptr;

bool EmulatorProcess::start(const std::vector<std::string>& extra_args, std::string* error) {
  char pattern[] = "/tmp/qbo-emulator-test-XXXXXX";
  if (!mkdtemp(pattern)) {
    *error = "mkdtemp failed";
    return false;
  }
  dir_ = pattern;
  std::string port_file = dir_ + "/port";
  std::vector<std::string> args = {binary_, "--port", "0", "--port-file", port_file};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = std::string("cannot start ") + argv[0];
    pid_ = -1;
    return false;
  }
  bool tls = false;
  for (const std::string& a : extra_args) tls = tls || a == "--tls-cert";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(port_file);
    int port = 0;
    if (in >> port && port > 0) {
      base_url_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
      return true;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "the emulator exited during start-up";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "the emulator wrote no port file";
  return false;
}

int EmulatorProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (!dir_.empty()) {
    std::remove((dir_ + "/port").c_str());
    rmdir(dir_.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<httplib::Client> EmulatorProcess::client(const std::string& ca_file) const {
  auto client = std::make_unique<httplib::Client>(base_url_);
  if (!ca_file.empty()) client->set_ca_cert_path(ca_file.c_str());
  client->set_keep_alive(true);
  client->set_read_timeout(30, 0);
  return client;
}

void EmulatorTest::StartEmulator(const std::vector<std::string>& args) {
  process_ = new EmulatorProcess;
  std::string error;
  ASSERT_TRUE(process_->start(args, &error)) << error;
  client_ = process_->client().release();
}

void EmulatorTest::TearDownTestSuite() {
  delete client_;
  client_ = nullptr;
  if (process_) {
    EXPECT_EQ(process_->stop(), 0) << "the emulator must stop cleanly on SIGTERM";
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
