/*
 * Starts the emulator as a child process, learns its address and settings, and ends it again.
 * Start() makes a temporary folder, spawns the program with a port file in it, polls for that
 * file, builds the base URL from the port and then reads the settings over HTTP. Each step needs
 * the one before it, and a failed step leaves the folder, and the process if it runs, to the next
 * Stop() or the destructor. pid_ is above 0 only while there is a child still to be reaped.
 */
#include "tools/qbo-emulator/launcher/emulator_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <jansson.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

// curl calls this once for each piece of the body, so it appends. Returning any other number than
// the bytes given would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The folder temporary files go to, as the plug-in finds it: $TMPDIR, or /tmp.
std::string TemporaryRoot() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
}

}  // namespace

HttpAnswer HttpCall(const std::string& method, const std::string& url, const std::string& body,
                    const std::string& caBundle) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its timeouts, which is not safe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  if (!caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // curl keeps only a pointer to the header list and to the body, so both must live until
  // curl_easy_perform has returned. The size is given explicitly so that a body with a zero byte
  // in it is sent whole.
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else if (method != "GET") {
    // Only the verb changes here: `body` is not sent for such a method.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // A transfer that fails or times out keeps status 0, even if part of a body has already been
  // collected.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

bool EmulatorProcess::Start(const std::vector<std::string>& extraArgs, std::string* error) {
  // Must come before owner_ is set: Stop() acts only for the process that started the earlier run.
  Stop();
  settings_.clear();
  owner_ = getpid();
  std::string pattern = TemporaryRoot() + "/quillmark-emulator-XXXXXX";
  // mkdtemp writes the real name over the X's in place. dir_ is set only after it succeeds, so
  // Stop() never removes a folder that was not made here.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a temporary folder in " + TemporaryRoot();
    return false;
  }
  dir_ = pattern;
  const std::string portFile = dir_ + "/port";
  // Port 0 lets the system pick a free port, which the program then reports through the port file.
  std::vector<std::string> args = {binary_.empty() ? QBO_EMULATOR_BINARY : binary_, "--port", "0",
                                   "--port-file", portFile};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::string port;
  if (!Spawn(args, error) || !WaitForPort(portFile, &port, error)) return false;
  bool tls = false;
  for (const std::string& a : extraArgs) tls = tls || a == "--tls-cert";
  baseURL_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + port;
  return ReadSettings(error);
}

// posix_spawn rather than fork: the programs that start the emulator run threads (curl's resolver, the
// plug-in's), and a forked child of a threaded program may run nothing but async-signal-safe calls.
bool EmulatorProcess::Spawn(const std::vector<std::string>& args, std::string* error) {
  // argv needs writable strings, and its pointers lead into `words`, which must not change until
  // the spawn is done.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string outputFile = dir_ + "/emulator.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // After a failed spawn the id is unspecified; -1 keeps Stop() from signalling some other
    // process.
    pid_ = -1;
    *error = "cannot start " + args[0];
    return false;
  }
  return true;
}

// The emulator writes the port file once it listens; it is given a few seconds to start.
bool EmulatorProcess::WaitForPort(const std::string& portFile, std::string* port, std::string* error) {
  // 1000 passes with a sleep of 10 ms make about 10 seconds.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(portFile);
    if (in >> *port) return true;
    port->clear();
    int status = 0;
    // Notices a program that ended early, such as on a bad argument, without waiting out the loop.
    // This call also reaps it, so its id must not be used again.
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

bool EmulatorProcess::ReadSettings(std::string* error) {
  // A call without an answer has an empty body, which parses to null; json_is_object and
  // json_decref both accept that.
  HttpAnswer config = Get("/_emulator/config");
  json_t* root = json_loads(config.body.c_str(), 0, nullptr);
  if (!json_is_object(root)) {
    json_decref(root);
    *error = "no configuration from " + baseURL_ + ": " + config.body;
    return false;
  }
  const char* key;
  json_t* value;
  // A member that is not a string is kept under its name with an empty value.
  json_object_foreach(root, key, value) settings_[key] =
      json_string_value(value) ? json_string_value(value) : "";
  json_decref(root);
  return true;
}

int EmulatorProcess::Stop(std::chrono::milliseconds grace) {
  int exitStatus = -1;
  // A forked child has a copy of this object and runs its destructor too; it must touch neither
  // the process nor the folder.
  if (owner_ != getpid()) return exitStatus;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // With WNOHANG, 0 means still running, the id means ended and reaped, and -1 means there is no
    // such child.
    pid_t ended = waitpid(pid_, &status, WNOHANG);
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ended = waitpid(pid_, &status, WNOHANG);
    }
    if (ended == pid_) {
      // A program that SIGTERM itself ended, without a handler that exits, has no exit status and
      // gives -1.
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (ended == 0) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it leaves no zombie behind.
      waitpid(pid_, &status, 0);
    }
    // Otherwise it was reaped elsewhere (a test's waitpid(-1)), and its id may be another process's by now.
    pid_ = -1;
  }
  // Done after the process has ended, since its output file lies in this folder.
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }
  return exitStatus;
}
