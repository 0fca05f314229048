/*
 * Plays both sides of the registration calls. The global record pointer leads to a record, the
 * record to a host table, and the table to the fake functions here, which note what they were
 * given and answer with a number of their own. The same list of calls runs once with a full table
 * and then with each link of that chain absent, where every call must answer -1.
 */
#include "platform/fmx/expr_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fmx/call_record.h"

// This executable plays the plug-in's part for the registration calls.
fmx::CallRecord* gFMX_ExternCallPtr = nullptr;

namespace {

struct Seen {
  std::string call, name, description;
  bool hasDescription = false;
  fmx::int16 id = 0;
};
// Holds the latest fake host call. It is cleared before each case, so a call that never arrives
// cannot pass on the previous one's data.
Seen gSeen;

fmx::errcode RegisterFunction(void*, const fmx::QuadChar&, fmx::int16 id, const fmx::Text& name,
                              const fmx::Text&, const fmx::Text* description, fmx::int16, fmx::int16,
                              fmx::uint32, fmx::ExtPluginType) {
  // A null description is kept apart from an empty one, because the plain registration passes none
  // and the Ex form does.
  gSeen = {"function", name.GetUTF8(), description ? description->GetUTF8() : "", description != nullptr, id};
  return 11;
}
fmx::errcode RegisterStep(void*, const fmx::QuadChar&, fmx::int16 id, const fmx::Text& name, const fmx::Text&,
                          const fmx::Text& description, fmx::uint32, fmx::ExtPluginType) {
  gSeen = {"step", name.GetUTF8(), description.GetUTF8(), true, id};
  return 12;
}
fmx::errcode UnregisterFunction(void*, const fmx::QuadChar&, fmx::int16 id) {
  gSeen = {"unfunction", "", "", false, id};
  return 13;
}
fmx::errcode UnregisterStep(void*, const fmx::QuadChar&, fmx::int16 id) {
  gSeen = {"unstep", "", "", false, id};
  return 14;
}

struct Case {
  const char* call;
  std::function<fmx::errcode()> run;
  fmx::errcode answer;
  bool hasDescription;
};

// The lambdas capture by value, since they run after this function has returned and its locals are
// gone.
std::vector<Case> Cases() {
  const fmx::QuadChar id("TPLG");
  const fmx::Text name("F"), text("D");
  return {
      {"function",
       [=] { return fmx::ExprEnv::RegisterExternalFunction(id, 7, name, text, 0, 1, 0, nullptr); }, 11,
       false},
      {"function",
       [=] { return fmx::ExprEnv::RegisterExternalFunctionEx(id, 7, name, text, text, 0, 1, 0, nullptr); },
       11, true},
      {"step", [=] { return fmx::ExprEnv::RegisterScriptStep(id, 7, name, text, text, 0, nullptr); }, 12,
       true},
      {"unfunction", [=] { return fmx::ExprEnv::UnRegisterExternalFunction(id, 7); }, 13, false},
      {"unstep", [=] { return fmx::ExprEnv::UnRegisterScriptStep(id, 7); }, 14, false},
  };
}

TEST(ExprEnvTest, RegistrationReachesTheHostOfTheLatestRecord) {
  fmx::HostServices host{nullptr, &RegisterFunction, &RegisterStep, &UnregisterFunction, &UnregisterStep};
  fmx::CallRecord record;
  record.host = &host;
  gFMX_ExternCallPtr = &record;
  for (const Case& c : Cases()) {
    gSeen = Seen();
    EXPECT_EQ(c.run(), c.answer) << c.call;
    EXPECT_EQ(gSeen.call, c.call);
    EXPECT_EQ(gSeen.id, 7);
    EXPECT_EQ(gSeen.hasDescription, c.hasDescription) << c.call;
  }
  // The record and the host table are locals of this test, so the global must not keep pointing at
  // them.
  gFMX_ExternCallPtr = nullptr;
}

TEST(ExprEnvTest, NoHostAnswersMinusOne) {
  fmx::HostServices empty{};
  fmx::CallRecord noHost, emptyHost;
  emptyHost.host = &empty;
  // The cast gives all three list entries one type; a bare nullptr would not let the compiler
  // deduce it.
  for (fmx::CallRecord* record : {static_cast<fmx::CallRecord*>(nullptr), &noHost, &emptyHost}) {
    gFMX_ExternCallPtr = record;
    for (const Case& c : Cases()) EXPECT_EQ(c.run(), -1) << c.call;
  }
  gFMX_ExternCallPtr = nullptr;
}

}  // namespace
