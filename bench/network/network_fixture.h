// What the network benchmarks share: the emulator, seeded with 10,000 customers and without request limits,
// behind the shaped link; a session for its production company; and the lines they print after the runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/network/shaping_proxy.h"
#include "tools/qbo-emulator/launcher/emulator_process.h"

struct NetworkFixture {
  EmulatorProcess emulator;
  std::unique_ptr<ShapingProxy> proxy;
  LinkShape shape;
  std::string dir;          // a temporary folder, removed at the end
  std::string sessionInfo;  // the session info string of the company's tokens
  std::string accessToken, realmId;
  std::map<std::string, std::string> settings;  // QUILLMARK_ settings pointing at the emulator itself
  std::vector<std::string> summary;             // printed after the runs
};

constexpr int kSeededCustomers = 10000;

// Starts everything; false with the reason.
bool SetUpNetworkFixture(const LinkShape& shape, std::string* error);
NetworkFixture& Network();
void TearDownNetworkFixture();

// `url` (or each of the settings) with the emulator's address replaced by the proxy's.
std::string ThroughProxy(const std::string& url);
std::map<std::string, std::string> ThroughProxy(std::map<std::string, std::string> settings);
