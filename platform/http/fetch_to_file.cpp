#include "platform/http/fetch_to_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/http/easy_handle.h"
#include "platform/http/exchange_setup.h"
#include "platform/http/url_text.h"

namespace http {
namespace {

constexpr long kDefaultTimeoutSeconds = 100;
constexpr long kMaxRedirects = 20;

// strerror_r, not strerror: fetches run on many threads at once.
std::string SystemError(const std::string& what, int error = errno) {
  char buffer[256];
  return what + ": " + strerror_r(error, buffer, sizeof buffer);
}

// A file created with a unique name; removed when this object goes away unless released.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& directory) {
    std::string pattern = directory + "/quillmark-fetch-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ >= 0) path_ = name.data();
  }
  ~TemporaryFile() {
    Close();
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool Close() {
    if (fd_ < 0) return true;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return closed;
  }
  void Release() { path_.clear(); }  // the file was renamed away

 private:
  int fd_ = -1;
  std::string path_;
};

struct Sink {
  int fd;
  int writeErrno = 0;
  size_t limit = 0;  // 0: none
  size_t written = 0;
  bool tooLarge = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* userdata) {
  auto& sink = *static_cast<Sink*>(userdata);
  const size_t length = size * count;
  if (sink.limit != 0 && length > sink.limit - std::min(sink.limit, sink.written)) {
    sink.tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink.written += length;
  size_t done = 0;
  while (done < length) {
    const ssize_t written = write(sink.fd, data + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      sink.writeErrno = written < 0 ? errno : EIO;
      return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    done += static_cast<size_t>(written);
  }
  return length;
}

bool CopyFile(const std::string& fromPath, int to) {
  const int from = open(fromPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      close(from);
      errno = error;
      return got == 0;
    }
    Sink sink{to};
    if (WriteToFile(buffer, 1, static_cast<size_t>(got), &sink) != static_cast<size_t>(got)) {
      close(from);
      errno = sink.writeErrno;
      return false;
    }
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Moves the finished body into place. Across file systems the bytes are copied to a sibling
// of the destination first, so the destination is replaced in one step either way.
std::string MoveIntoPlace(TemporaryFile& body, const std::string& destination) {
  if (rename(body.path().c_str(), destination.c_str()) == 0) {
    body.Release();
    return std::string();
  }
  if (errno != EXDEV) return SystemError("move to " + destination);
  TemporaryFile sibling(DirectoryOf(destination));
  if (!sibling.open()) return SystemError("create a file beside " + destination);
  if (!CopyFile(body.path(), sibling.fd())) return SystemError("copy to " + destination);
  if (!sibling.Close()) return SystemError("write " + destination);
  if (rename(sibling.path().c_str(), destination.c_str()) != 0) return SystemError("move to " + destination);
  sibling.Release();
  return std::string();
}

std::string TemporaryDirectory(const FetchOptions& options) {
  if (!options.tempDir.empty()) return options.tempDir;
  const char* fromEnvironment = std::getenv("TMPDIR");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
}

FetchResult Fetch(const std::string& url, const std::string& destination, const FetchOptions& options) {
  FetchResult result;
  const std::string target = DescribeTarget("GET", url);
  EasyHandle easy;
  if (!easy.valid()) {
    result.error = target + ": could not create a transfer handle";
    return result;
  }
  TemporaryFile body(TemporaryDirectory(options));
  if (!body.open()) {
    result.error = SystemError(target + ": create a temporary file in " + TemporaryDirectory(options));
    return result;
  }

  Sink sink{body.fd()};
  sink.limit = options.maxBytes;
  OptionSetter set(easy.get());
  ApplyTransportOptions(set, options.caBundle);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_TIMEOUT_MS, TimeoutMilliseconds(options.timeoutSeconds, kDefaultTimeoutSeconds));
  set(CURLOPT_WRITEFUNCTION, &WriteToFile);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  // The file's stored bytes, never decoded, even when the server labels them with a Content-Encoding (no
  // Accept-Encoding is sent, so a server has no cause to encode them on the way). The announced length is
  // then the body's own, and one above the limit is refused before any byte is written.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (sink.limit != 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  if (set.result() != CURLE_OK) {
    result.error = target + ": could not set a transfer option: " + curl_easy_strerror(set.result());
    return result;
  }

  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_OPERATION_TIMEDOUT) {
    result.error = target + ": " + easy.Describe(code);
    return result;
  }
  result.finished = true;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result.tooLarge = true;
    result.error =
        target + ": the answer is larger than the limit of " + std::to_string(sink.limit) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    result.error = code == CURLE_WRITE_ERROR && sink.writeErrno != 0
                       ? SystemError(target + ": write " + body.path(), sink.writeErrno)
                       : target + ": " + easy.Describe(code);
    return result;
  }
  if (options.requireSuccessStatus && result.status >= 400) {
    result.error = target + ": HTTP status " + std::to_string(result.status);
    return result;
  }
  if (!body.Close()) {
    result.error = SystemError(target + ": write " + body.path());
    return result;
  }
  result.error = MoveIntoPlace(body, destination);
  result.moved = result.error.empty();
  return result;
}

}  // namespace

FetchResult FetchToFile(const std::string& url, const std::string& destinationPath,
                        const FetchOptions& options) {
  try {
    return Fetch(url, destinationPath, options);
  } catch (const std::bad_alloc&) {
    FetchResult result;
    result.error = "out of memory";
    return result;
  }
}

}  // namespace http
