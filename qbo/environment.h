// What the API client and the session controller reach outside the process through: the network, the
// clock, the settings and the log writer. Production makes one environment at plug-in load from the real
// ones and the plug-in's log (ProcessEnvironment); a test hands in a fake clock, a transport that injects a
// fault the emulator cannot provoke, or a log of its own. The controller and the client keep a reference:
// the environment and what it points to must outlive them.
#pragma once

#include <string>

#include "platform/http/types.h"

namespace platform {
class Settings;
}
namespace qlog {
class Log;
}

namespace core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00 UTC, with fractions.
  virtual double Now() = 0;
  // Returns once `seconds` have passed on this clock; at once for a value not above 0.
  virtual void SleepFor(double seconds) = 0;
};

// The calls of platform/http the client makes; each keeps the contract of the function it is named after.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual http::Outcome Exchange(const http::Request& request, const http::SessionOptions& options) = 0;
  virtual http::FetchResult FetchToFile(const std::string& url, const std::string& destinationPath,
                                        const http::FetchOptions& options) = 0;
  virtual http::LookupResult LookupDownload(const std::string& url, const http::LookupLimits& limits) = 0;
};

struct Environment {
  Transport* transport = nullptr;
  Clock* clock = nullptr;
  const platform::Settings* settings = nullptr;
  // Where every log line of the controller and the client goes; off while it holds no writer.
  qlog::Log* log = nullptr;
  // The sign-in helper inside the bundle (…/Signbird.app); empty while it is missing. The plug-in finds it
  // at load, the session tool from its command line.
  std::string helperAppPath;
};

// The wall clock; SleepFor blocks the calling thread.
Clock& SystemClock();
// The plug-in's shared HTTPS session (http::Session::Shared()) and the free functions of platform/http.
Transport& SharedTransport();
// The real transport and clock with the process's settings (platform::Settings::Current()), logging to
// `log`.
Environment ProcessEnvironment(qlog::Log& log);

}  // namespace core
