// The network benchmarks against the emulator behind the shaped link.
//
//   bench_network [--rtt-ms=40] [--mbit=20] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/network/network_fixture.h"

namespace {

// Reads --rtt-ms=N and --mbit=N, removing them from the arguments.
LinkShape ParseShape(int* argc, char** argv) {
  LinkShape shape;
  // Other arguments move down over the removed ones while the program's name stays at index 0:
  // {bench, --mbit=5, --x} becomes {bench, --x} with *argc 2.
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rtt-ms=", 0) == 0) {
      shape.roundTripMilliseconds = std::atof(arg.c_str() + 9);
    } else if (arg.rfind("--mbit=", 0) == 0) {
      shape.megabitsPerSecond = std::atof(arg.c_str() + 7);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  // Both tests are negated so that a NaN from atof also falls back to the default. A zero round
  // trip is kept, but the bandwidth must be above zero because the proxy divides by it.
  if (!(shape.roundTripMilliseconds >= 0)) shape.roundTripMilliseconds = LinkShape{}.roundTripMilliseconds;
  if (!(shape.megabitsPerSecond > 0)) shape.megabitsPerSecond = LinkShape{}.megabitsPerSecond;
  return shape;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: ReportUnrecognizedArguments below would refuse the two link flags.
  const LinkShape shape = ParseShape(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  if (!SetUpNetworkFixture(shape, &error)) {
    std::fprintf(stderr, "bench_network: %s\n", error.c_str());
    // Set-up may fail halfway, leaving an emulator or a folder to remove.
    TearDownNetworkFixture();
    return 1;
  }
  std::printf("link: %.0f ms round trip, %.1f Mbit/s\n", shape.roundTripMilliseconds,
              shape.megabitsPerSecond);
  benchmark::RunSpecifiedBenchmarks();
  // Read before the teardown, which deletes the fixture holding these lines.
  for (const std::string& line : Network().summary) std::printf("%s\n", line.c_str());
  benchmark::Shutdown();
  TearDownNetworkFixture();
  return 0;
}
