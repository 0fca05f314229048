#include "plugin/plugin_logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr char kStarted[] = "************* SESSION STARTED *************";
// The stamp "%y-%m-%d %H:%M:%S" is 17 characters.
constexpr size_t kStampBytes = 17;

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// CR and LF as the two characters \r and \n; the rest unchanged.
std::string OneLine(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// At most kMaxValueCharacters characters of the value (counted as UTF-8 sequences, never cutting one), then
// " … (N characters)" with the value's whole length.
std::string BoundedValue(const std::string& value) {
  if (value.size() <= PluginLogger::kMaxValueCharacters) return value;
  size_t characters = 0, cut = value.size();
  for (size_t i = 0; i < value.size(); ++i) {
    if (IsContinuationByte(value[i])) continue;
    if (characters == PluginLogger::kMaxValueCharacters) cut = std::min(cut, i);
    ++characters;
  }
  if (characters <= PluginLogger::kMaxValueCharacters) return value;
  return value.substr(0, cut) + " \xE2\x80\xA6 (" + std::to_string(characters) + " characters)";
}

int64_t Tabs(int64_t depth) {
  return depth <= 0 ? 1 : depth + 1;
}

}  // namespace

PluginLogger::PluginLogger(std::string path, uint64_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {
  started_ = WriteLine(kStarted);
}

PluginLogger::~PluginLogger() {
  WriteLine("************* SESSION ENDED *************");
  CloseLogFile();
}

std::string PluginLogger::RotatedPath() const {
  size_t slash = path_.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path_.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return path_ + ".1";
  return path_.substr(0, dot) + ".1" + path_.substr(dot);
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
  // A relative path stays relative: its folders are made where the file is opened.
  std::string dir = !path_.empty() && path_[0] == '/' ? "/" : "";
  for (const std::string& component : components) {
    dir += component;
    struct stat st;
    if (!(::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) && ::mkdir(dir.c_str(), 0777) != 0) {
      return;  // cannot be created: the open decides
    }
    dir += "/";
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

void PluginLogger::Put(const std::string& text, int64_t depth) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t n = std::strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S", &local);
  std::fwrite(stamp, 1, n, file_);
  for (int64_t i = 0, tabs = Tabs(depth); i < tabs; ++i) std::fputc('\t', file_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void PluginLogger::RotateIfFull(size_t lineBytes) {
  if (maxBytes_ == 0 || std::fseek(file_, 0, SEEK_END) != 0) return;
  long size = std::ftell(file_);
  // An empty file takes the line whatever its length: a new file would be no smaller.
  if (size <= 0 || static_cast<uint64_t>(size) + lineBytes <= maxBytes_) return;
  CloseLogFile();
  std::string rotated = RotatedPath();
  // Replaces an older one. Where the file cannot be set aside it is emptied: the limit holds either way.
  bool setAside = std::rename(path_.c_str(), rotated.c_str()) == 0;
  file_ = std::fopen(path_.c_str(), setAside ? "a+" : "w+");
  if (file_ != nullptr) Put(kStarted, 0);
}

bool PluginLogger::WriteLine(const std::string& text) {
  if (!OpenLogFile()) return false;
  std::string line = OneLine(text);
  RotateIfFull(kStampBytes + static_cast<size_t>(Tabs(depth_)) + line.size() + 1);
  if (file_ == nullptr) return false;
  Put(line, depth_);
  CloseLogFile();
  return true;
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
  WriteLine("PARAM: " + name + " VAL: " + BoundedValue(value));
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
