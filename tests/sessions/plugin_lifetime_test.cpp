// Turning the log on and off, unloading and loading again while other sessions' calls run.
#include <atomic>

#include "tests/sessions/sessions_fixture.h"

namespace {

class PluginLifetimeTest : public SessionsTest {};

fmx::Data Text(const std::string& text) {
  return fmhost::TextValue(text);
}

TEST_F(PluginLifetimeTest, LogSetUnloadAndLoadWhileOtherSessionsCall) {
  StartPlugin();
  // The functions as registered at the first load: the calls below reach them directly, as a host whose
  // script engine still runs a calculation while the plug-in is unloaded would.
  std::map<std::string, fmx::ExtPluginType> functions;
  for (const auto& [id, registration] : host().functions())
    functions[registration.name] = registration.function;
  auto call = [&](uint64_t session, const std::string& name, std::vector<std::string> args) {
    fmx::DataVect vect;
    for (const std::string& arg : args) vect.PushBack(Text(arg));
    fmx::Data result;
    const fmx::ExprEnv env(session, 1);
    functions.at(name)(0, env, vect, result);
    return result.GetAsText().GetUTF8();
  };

  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (uint64_t session = 1; session <= 6; ++session) {
    callers.emplace_back([&, session] {
      const std::string name = "Session " + std::to_string(session);
      while (!stop.load()) {
        const std::string composed = call(session, "KVTL_RqNew", {"Query", "Customer"});
        call(session, "KVTL_RqSetFieldValue", {"DisplayName", name});
        const std::string request = call(session, "KVTL_SGetJSON", {"rq"});
        // Loaded: the session's own request; unloaded meanwhile: the error marker, never another's.
        if (composed == "0" && request.find("'Session ") != std::string::npos) {
          EXPECT_NE(request.find("'" + name + "'"), std::string::npos) << request;
        }
        call(session, "KVTL_SGetStatus", {});
      }
    });
  }
  std::thread logSwitch([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) call(7, "KVTL_LogSet", {i % 2 == 0 ? "0" : "1"});
  });
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host().Unload();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    host().Load(65);
    ASSERT_TRUE(host().loaded());
  }
  stop = true;
  for (std::thread& thread : callers) thread.join();
  logSwitch.join();
  EXPECT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  EXPECT_EQ(Call("KVTL_Version", {"short"}), "3.0.1.3");
}

}  // namespace
