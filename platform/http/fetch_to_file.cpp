#include "platform/http/fetch_to_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// Why a file operation failed, in words for a person.
std::string FileProblem(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EROFS:
      return "the file system is read-only";
    case ENAMETOOLONG:
      return "the file name is too long";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "the path names a folder";
    case ENOENT:
    case ENOTDIR:
      return "the folder does not exist";
    default: {
      char buffer[256];
      return strerror_r(error, buffer, sizeof buffer);
    }
  }
}

std::string CannotSave(const std::string& destination, int error) {
  return "cannot save " + destination + ": " + FileProblem(error);
}

// The process's umask, read without changing it (umask(2) can only be read by setting it, which would race
// with other threads creating files); 022 when it cannot be read.
mode_t ProcessUmask() {
  const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (status < 0) return 022;
  char text[4096];
  const ssize_t got = read(status, text, sizeof text - 1);
  close(status);
  if (got <= 0) return 022;
  text[got] = '\0';
  const char* line = strstr(text, "\nUmask:");
  if (line == nullptr) return 022;
  return static_cast<mode_t>(strtoul(line + 8, nullptr, 8) & 0777);
}

// The permission bits the destination gets: those of the file it replaces (never set-id bits), or those of a
// file the process creates.
mode_t DestinationMode(const std::string& destination) {
  struct stat st {};
  if (stat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0666 & ~ProcessUmask();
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

// Moves the finished body (already given `mode`) into place. Across file systems the bytes are copied to a
// sibling of the destination first, so the destination is replaced in one step either way. On failure
// `*error` holds the errno.
std::string MoveIntoPlace(TemporaryFile& body, const std::string& destination, mode_t mode, int* error) {
  auto failed = [&](const std::string& what) {
    *error = errno;
    return SystemError(what);
  };
  if (rename(body.path().c_str(), destination.c_str()) == 0) {
    body.Release();
    return std::string();
  }
  if (errno != EXDEV) return failed("move to " + destination);
  TemporaryFile sibling(DirectoryOf(destination));
  if (!sibling.open()) return failed("create a file beside " + destination);
  if (!CopyFile(body.path(), sibling.fd())) return failed("copy to " + destination);
  if (fchmod(sibling.fd(), mode) != 0) return failed("set the mode of " + destination);
  if (!sibling.Close()) return failed("write " + destination);
  if (rename(sibling.path().c_str(), destination.c_str()) != 0) return failed("move to " + destination);
  sibling.Release();
  return std::string();
}

bool StartsWithHttps(const std::string& url) {
  static const char kScheme[] = "https:";
  if (url.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i < sizeof kScheme - 1; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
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
    result.reason = "the transfer could not be started";
    return result;
  }
  TemporaryFile body(TemporaryDirectory(options));
  if (!body.open()) {
    const int error = errno;
    result.error = SystemError(target + ": create a temporary file in " + TemporaryDirectory(options), error);
    result.reason = CannotSave(destination, error);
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
  // A link given over TLS (the service's) is never followed off it.
  const bool overTls = StartsWithHttps(url);
  if (overTls) set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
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
    result.reason = "the transfer could not be started";
    return result;
  }

  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_OPERATION_TIMEDOUT) {
    result.error = target + ": " + easy.Describe(code);
    result.reason = "the download did not finish in time";
    return result;
  }
  result.finished = true;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result.tooLarge = true;
    result.error =
        target + ": the answer is larger than the limit of " + std::to_string(sink.limit) + " bytes";
    result.reason = "the file is larger than the limit of " + std::to_string(sink.limit) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    if (code == CURLE_WRITE_ERROR && sink.writeErrno != 0) {
      result.error = SystemError(target + ": write " + body.path(), sink.writeErrno);
      result.reason = CannotSave(destination, sink.writeErrno);
    } else {
      result.error = target + ": " + easy.Describe(code);
      result.reason = overTls && code == CURLE_UNSUPPORTED_PROTOCOL
                          ? "the link redirected to an address that is not https"
                          : std::string("the transfer failed: ") + curl_easy_strerror(code);
    }
    return result;
  }
  if (options.requireSuccessStatus && (result.status < 200 || result.status > 299)) {
    result.error = target + ": HTTP status " + std::to_string(result.status);
    result.reason = "the link answered HTTP status " + std::to_string(result.status);
    return result;
  }
  const mode_t mode = DestinationMode(destination);
  if (fchmod(body.fd(), mode) != 0 || !body.Close()) {
    const int error = errno;
    result.error = SystemError(target + ": write " + body.path(), error);
    result.reason = CannotSave(destination, error);
    return result;
  }
  int error = 0;
  result.error = MoveIntoPlace(body, destination, mode, &error);
  result.moved = result.error.empty();
  if (!result.moved) result.reason = CannotSave(destination, error);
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
    result.reason = "out of memory";
    return result;
  }
}

}  // namespace http
