#include "tools/qbo-emulator/launcher/emulator_process.h"

#include <curl/curl.h>
#include <jansson.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpAnswer HttpCall(const std::string& method, const std::string& url, const std::string& body,
                    const std::string& caBundle) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  if (!caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

bool EmulatorProcess::Start(const std::vector<std::string>& extraArgs, std::string* error) {
  char pattern[] = "/tmp/quillmark-emulator-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = "cannot make a temporary folder";
    return false;
  }
  dir_ = pattern;
  std::string portFile = dir_ + "/port";
  std::vector<std::string> args = {QBO_EMULATOR_BINARY, "--port", "0", "--port-file", portFile};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string logFile = dir_ + "/emulator.out";
    (void)!freopen(logFile.c_str(), "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  // The emulator writes the port file once it listens; give it a few seconds to start.
  std::string port;
  for (int i = 0; i < 1000 && port.empty(); ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "the emulator exited at start";
      return false;
    }
    std::ifstream in(portFile);
    if (!(in >> port)) {
      port.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (port.empty()) {
    *error = "the emulator wrote no port file";
    return false;
  }
  bool tls = false;
  for (const std::string& a : extraArgs) tls = tls || a == "--tls-cert";
  baseURL_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + port;
  HttpAnswer config = Get("/_emulator/config");
  json_t* root = json_loads(config.body.c_str(), 0, nullptr);
  if (!json_is_object(root)) {
    json_decref(root);
    *error = "no configuration from " + baseURL_ + ": " + config.body;
    return false;
  }
  const char* key;
  json_t* value;
  json_object_foreach(root, key, value) settings_[key] =
      json_string_value(value) ? json_string_value(value) : "";
  json_decref(root);
  return true;
}

void EmulatorProcess::Stop() {
  if (pid_ > 0) {
    // The server lingers over idle keep-alive connections (the plug-in keeps its own open); it holds no state
    // worth a graceful end, so it is killed when it has not stopped promptly.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 30 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::string command = "rm -rf '" + dir_ + "'";
    (void)std::system(command.c_str());
    dir_.clear();
  }
}
