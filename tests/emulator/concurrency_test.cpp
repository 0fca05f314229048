// At most ten requests of a realm answered at once: the eleventh gets the recorded throttle fault, other
// realms are not held back, and the setting lifts the limit.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

std::string without_time(std::string xml) {
  size_t at = xml.find("time=\"");
  if (at != std::string::npos) xml.erase(at + 6, xml.find('"', at + 6) - (at + 6));
  while (!xml.empty() && (xml.back() == '\n' || xml.back() == ' ')) xml.pop_back();
  return xml;
}

class ConcurrencyTest : public EmulatorTest {
 protected:
  // Starts `count` requests that each wait `seconds` in the emulator (an injected delay), each on its own
  // connection; returns once the emulator counts them all in flight. The wait is long enough for all of
  // them to arrive on a loaded machine before the first is answered.
  std::vector<std::thread> hold(int count, double seconds, std::vector<int>* statuses) {
    EXPECT_EQ(post("/_emulator/faults", "{\"count\":" + std::to_string(count) +
                                            ",\"delaySeconds\":" + std::to_string(seconds) + "}")
                  .status,
              200);
    statuses->assign(static_cast<size_t>(count), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([this, i, statuses] {
        auto client = http_client(*emulator());
        auto result = client->Get(api("customer/58").c_str(), bearer());
        (*statuses)[static_cast<size_t>(i)] = result ? result->status : 0;
      });
    }
    for (int wait = 0; wait < 1000 && in_flight() < count; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(in_flight(), count);
    return threads;
  }
  int in_flight() {
    JsonPtr stats = get("/_emulator/stats").json();
    return static_cast<int>(json_integer_value(json_object_get(stats.get(), "inFlight")));
  }
};

TEST_F(ConcurrencyTest, TheEleventhRequestInFlightIsThrottled) {
  std::vector<int> statuses;
  std::vector<std::thread> held = hold(10, 3.0, &statuses);
  Answer eleventh = get(api("customer/58"), {}, bearer());
  EXPECT_EQ(eleventh.status, 429);
  std::ifstream recorded(std::string(QBO_SAMPLES_DIR) + "/fault_429_throttle.xml");
  std::stringstream text;
  text << recorded.rdbuf();
  EXPECT_EQ(without_time(eleventh.body), without_time(text.str()));
  JsonPtr production = issue_tokens("production");
  Answer other_realm = get(std::string("/production/v3/company/") + kProductionRealm + "/customer/58", {},
                           {{"Authorization", "Bearer " + str(production.get(), "access_token")}});
  EXPECT_EQ(other_realm.status, 200) << "the limit is per realm";
  for (std::thread& thread : held) thread.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  EXPECT_EQ(get(api("customer/58"), {}, bearer()).status, 200) << "room again once they are answered";
}

TEST_F(ConcurrencyTest, TheSettingLiftsTheLimit) {
  ASSERT_EQ(post("/_emulator/limits", R"({"concurrentRequests":0})").status, 200);
  std::vector<int> statuses;
  std::vector<std::thread> held = hold(11, 3.0, &statuses);
  for (std::thread& thread : held) thread.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace emulator_test
