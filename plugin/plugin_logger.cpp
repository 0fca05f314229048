#include "plugin/plugin_logger.h"

#include "plugin/log.h"

#include <sys/stat.h>

#include <ctime>
#include <utility>
#include <vector>

PluginLogger::PluginLogger(std::string path) : path_(std::move(path)) {
  WriteLine("************* SESSION STARTED *************");
}

PluginLogger::~PluginLogger() {
  WriteLine("************* SESSION ENDED *************");
  CloseLogFile();
}

void PluginLogger::MakeDirectories() const {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path_.size()) {
    size_t slash = path_.find('/', start);
    if (slash == std::string::npos) slash = path_.size();
    if (slash > start) components.push_back(path_.substr(start, slash - start));
    start = slash + 1;
  }
  // The last component is the file itself.
  if (!components.empty()) components.pop_back();
  std::string dir;
  for (const std::string& component : components) {
    dir += "/" + component;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (::mkdir(dir.c_str(), 0777) != 0) return;  // cannot be created: the open decides
  }
}

bool PluginLogger::OpenLogFile() {
  if (path_.empty()) return false;
  MakeDirectories();
  file_ = std::fopen(path_.c_str(), "a+");
  return file_ != nullptr;
}

void PluginLogger::CloseLogFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void PluginLogger::WriteLine(const std::string& text) {
  if (!OpenLogFile()) return;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t n = std::strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S", &local);
  std::fwrite(stamp, 1, n, file_);
  int64_t tabs = depth_ <= 0 ? 1 : depth_ + 1;
  for (int64_t i = 0; i < tabs; ++i) std::fputc('\t', file_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
  CloseLogFile();
}

void PluginLogger::EnteringFunction(const std::string& name) {
  WriteLine("FUNCTION ENTER: " + name);
  ++depth_;
}

void PluginLogger::ExitingFunction(const std::string& name) {
  --depth_;
  WriteLine("FUNCTION EXIT: " + name);
}

void PluginLogger::WriteParameter(const std::string& name, const std::string& value) {
  --depth_;
  WriteLine("PARAM: " + name + " VAL: " + value);
  ++depth_;
}

void PluginLogger::ClearLog() {
  if (path_.empty()) return;
  MakeDirectories();
  std::FILE* f = std::fopen(path_.c_str(), "w");
  if (f == nullptr) return;
  std::fclose(f);
  WriteLine("************* CONTENT CLEARED *************");
}

PluginLogger* m_pl = nullptr;
