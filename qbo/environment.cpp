/*
 * Supplies the real implementations behind the environment's interfaces and wires them into one
 * Environment. The clock reads and sleeps on system time, and the transport forwards each call
 * unchanged to platform/http. Both are single objects shared by every environment made here,
 * whereas the log comes from the caller and must outlive the result.
 */
#include "qbo/environment.h"

#include <chrono>
#include <thread>

#include "platform/bundle/settings.h"
#include "platform/http/fetch_to_file.h"
#include "platform/http/lookup_download.h"
#include "platform/http/session.h"

namespace core {

namespace {

class WallClock : public Clock {
 public:
  double Now() override {
    using Seconds = std::chrono::duration<double>;
    // Converting to a double of seconds keeps the fraction that a cast to whole seconds would
    // drop.
    return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  void SleepFor(double seconds) override {
    // Written as a negated comparison because NaN compares false with everything and would pass a
    // test for `seconds <= 0`.
    if (!(seconds > 0)) return;  // also NaN
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

class SessionTransport : public Transport {
 public:
  http::Outcome Exchange(const http::Request& request, const http::SessionOptions& options) override {
    return http::Session::Shared().Exchange(request, options);
  }
  http::FetchResult FetchToFile(const std::string& url, const std::string& destinationPath,
                                const http::FetchOptions& options) override {
    return http::FetchToFile(url, destinationPath, options);
  }
  http::LookupResult LookupDownload(const std::string& url, const http::LookupLimits& limits) override {
    return http::LookupDownload(url, limits);
  }
};

}  // namespace

Clock& SystemClock() {
  static WallClock* clock = new WallClock();  // never destroyed: usable until process exit
  return *clock;
}

Transport& SharedTransport() {
  // Created on first use and left undestroyed, like the clock, so late callers during exit still
  // find it.
  static SessionTransport* transport = new SessionTransport();
  return *transport;
}

// Leaves helperAppPath empty; the caller fills it in.
Environment ProcessEnvironment(qlog::Log& log) {
  Environment environment;
  environment.transport = &SharedTransport();
  environment.clock = &SystemClock();
  environment.settings = &platform::Settings::Current();
  environment.log = &log;
  return environment;
}

}  // namespace core
