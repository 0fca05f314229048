// shaping-proxy: the shaped link of the network benchmark, in front of any loopback server, for trying a
// script by hand. Prints the port it listens on; on SIGINT or SIGTERM prints what crossed it and the floor.
//
//   shaping-proxy --upstream-port PORT [--rtt-ms 40] [--mbit 20]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/network/shaping_proxy.h"

int main(int argc, char** argv) {
  LinkShape shape;
  int upstream = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (name == "--upstream-port") {
      upstream = static_cast<int>(value);
    } else if (name == "--rtt-ms" && value >= 0) {
      shape.roundTripMilliseconds = value;
    } else if (name == "--mbit" && value > 0) {
      shape.megabitsPerSecond = value;
    } else {
      upstream = -1;
      break;
    }
  }
  if (upstream <= 0 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: shaping-proxy --upstream-port PORT [--rtt-ms 40] [--mbit 20]\n");
    return 1;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the proxy's threads start, so that they inherit it
  ShapingProxy proxy(shape, upstream);
  std::string error;
  if (!proxy.Start(&error)) {
    std::fprintf(stderr, "shaping-proxy: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d (%.0f ms round trip, %.1f Mbit/s) for 127.0.0.1:%d\n", proxy.port(),
              shape.roundTripMilliseconds, shape.megabitsPerSecond, upstream);
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  const LinkCounts counts = proxy.counts();
  std::printf("up %llu bytes, down %llu bytes, %llu connections, %llu requests: floor %.3f s\n",
              static_cast<unsigned long long>(counts.bytesUp),
              static_cast<unsigned long long>(counts.bytesDown),
              static_cast<unsigned long long>(counts.connections),
              static_cast<unsigned long long>(counts.requests), counts.FloorSeconds(shape));
  return 0;
}
