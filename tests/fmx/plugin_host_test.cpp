/*
 * Drives a PluginHost through its life with the test bundle: Open finds the library, Load sends it
 * an interface version and collects its registrations, and then functions, messages and strings
 * can be asked for until Unload. The expected names, ids, bounds and counts mirror the function
 * table in the test plug-in, so a change there has to be matched here. Failures are checked as
 * closely as successes, since a call that is refused must be told apart from one that returned an
 * error code.
 */
#include "tools/fmhost/plugin_host.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/fmhost/values.h"

namespace {

using fmhost::CallOptions;
using fmhost::CallResult;
using fmhost::PluginHost;

// Opens the bundle and loads it, recording a failure without stopping the test. The default of 65
// lies above the plug-in's thresholds, so descriptions and the script step are registered too. The
// expected 65 is the plug-in's own answer to a version it accepts, not an echo of the argument.
std::unique_ptr<PluginHost> LoadedHost(fmx::uint16 version = 65) {
  auto host = std::make_unique<PluginHost>(TEST_BUNDLE_DIR);
  std::string error;
  EXPECT_TRUE(host->Open(&error)) << error;
  EXPECT_EQ(host->Load(version), 65);
  return host;
}

// Covers a bundle that does not exist, one with no library, one with two, and one whose single
// library cannot be loaded. The message has to name the bundle, and Load after a failed Open has
// to answer -1.
TEST(PluginHostTest, OpenFailsWithoutExactlyOneLibrary) {
  namespace fs = std::filesystem;
  ScratchDir folder("fmhost_bundles");
  const fs::path root = folder.path();
  fs::create_directories(root / "Empty.fmplugin" / "Contents" / "Linux");
  fs::create_directories(root / "Two.fmplugin" / "Contents" / "Linux");
  std::ofstream(root / "Two.fmplugin" / "Contents" / "Linux" / "a.so") << "x";
  std::ofstream(root / "Two.fmplugin" / "Contents" / "Linux" / "b.so") << "x";
  fs::create_directories(root / "Bad.fmplugin" / "Contents" / "Linux");
  std::ofstream(root / "Bad.fmplugin" / "Contents" / "Linux" / "Bad.so") << "not a library";

  for (const char* bundle : {"Missing.fmplugin", "Empty.fmplugin", "Two.fmplugin", "Bad.fmplugin"}) {
    PluginHost host((root / bundle).string());
    std::string error;
    EXPECT_FALSE(host.Open(&error)) << bundle;
    EXPECT_NE(error.find(bundle), std::string::npos) << error;
    EXPECT_EQ(host.Load(65), -1);
    EXPECT_FALSE(host.loaded());
  }
}

TEST(PluginHostTest, LoadRecordsRegistrationsAndUnloadWithdrawsThem) {
  auto host = LoadedHost();
  EXPECT_TRUE(host->loaded());
  EXPECT_EQ(host->bundlePath(), TEST_BUNDLE_DIR);
  // Eight function registrations (id 3 twice) and one script step.
  EXPECT_EQ(host->registrationCalls(), 9u);
  // Eight registrations leave seven functions, because the second one for id 3 takes the place of
  // the first.
  EXPECT_EQ(host->functions().size(), 7u);
  EXPECT_EQ(host->scriptStepCount(), 1u);
  EXPECT_EQ(host->Find("TP_Old"), nullptr);  // replaced by the second registration of id 3

  const fmhost::Registration* echo = host->Find("TP_Echo");
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->id, 2);
  EXPECT_EQ(echo->prototype, "TP_Echo( value )");
  EXPECT_TRUE(echo->hasDescription);
  EXPECT_EQ(echo->description, "Describes TP_Echo");
  EXPECT_EQ(echo->minArgs, 1);
  EXPECT_EQ(echo->maxArgs, 1);
  // The plug-in passes the same flags with each registration; the host has to hand them back
  // unchanged.
  EXPECT_EQ(echo->flags, 0xFF01u);
  EXPECT_TRUE(echo->hasScriptStep);
  EXPECT_EQ(echo->scriptStepName, "TP_Echo");
  EXPECT_EQ(echo->scriptStepDefinition,
            "<pluginstep><parameter type=\"target\" label=\"Results\"/></pluginstep>");
  EXPECT_EQ(echo->pluginId, fmx::QuadChar("TPLG"));

  const fmhost::Registration* count = host->Find("TP_Count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->id, 3);
  EXPECT_EQ(count->minArgs, 1);
  EXPECT_EQ(count->maxArgs, 2);
  EXPECT_FALSE(count->hasScriptStep);

  // The pointers obtained from Find are not used past this point, since Unload withdraws the
  // registrations they describe.
  host->Unload();
  EXPECT_FALSE(host->loaded());
  EXPECT_TRUE(host->functions().empty());
  EXPECT_EQ(host->scriptStepCount(), 0u);
}

TEST(PluginHostTest, InterfaceVersionDecidesWhatIsRegistered) {
  struct Case {
    fmx::uint16 version;
    fmx::int64 answer;
    size_t functions, steps;
    bool descriptions;
  };
  // The versions sit on the plug-in's limits: it refuses those below 50 and above 255, registers
  // descriptions from 56 on and the script step from 57 on. A refused version leaves the host
  // unloaded with nothing registered.
  const std::vector<Case> cases = {
      {49, -1, 0, 0, false}, {55, 65, 7, 0, false},  {56, 65, 7, 0, true},
      {57, 65, 7, 1, true},  {256, -1, 0, 0, false},
  };
  for (const Case& c : cases) {
    PluginHost host(TEST_BUNDLE_DIR);
    ASSERT_TRUE(host.Open(nullptr));
    EXPECT_EQ(host.Load(c.version), c.answer) << c.version;
    EXPECT_EQ(host.loaded(), c.answer == 65);
    EXPECT_EQ(host.functions().size(), c.functions) << c.version;
    EXPECT_EQ(host.scriptStepCount(), c.steps) << c.version;
    // Null for the refused versions, which have no registration to look at.
    if (const fmhost::Registration* r = host.Find("TP_Echo")) {
      EXPECT_EQ(r->hasDescription, c.descriptions);
    }
  }
}

TEST(PluginHostTest, MessagesReachTheEntryPoint) {
  auto host = LoadedHost();
  host->SendMessage(fmx::kMsg_Idle);
  host->SendMessage(fmx::kMsg_DoAppPreferences);
  CallResult result = host->Call("TP_Messages", {});
  // The plug-in empties its list on the init message and then appends each code, so the list holds
  // the code from loading followed by the two sent here. The function call goes through a pointer
  // and adds no entry.
  EXPECT_EQ(result.Text(), "0,1,5");
}

TEST(PluginHostTest, CallsAreDeliveredOnlyWithinTheRegisteredBounds) {
  auto host = LoadedHost();
  struct Case {
    const char* name;
    size_t args;
    // The first flag keeps the argument bounds in force, the second picks the script step's
    // function; {} means bounds on and the plain function. Bounds hold for the step as well, as
    // the last case shows.
    CallOptions options;
    bool delivered;
    std::string text;  // the result, or a part of the error
    // With three arguments and the bounds off, TP_Count sets the result 3 and returns 7. That
    // counts as delivered: result and code are both kept and the error text stays empty.
    fmx::errcode code;
  };
  const std::vector<Case> cases = {
      {"TP_Count", 1, {}, true, "1", 0},
      {"TP_Count", 2, {}, true, "2", 0},
      {"TP_Count", 0, {}, false, "takes 1 to 2 arguments, not 0", 0},
      {"TP_Count", 3, {}, false, "takes 1 to 2 arguments, not 3", 0},
      {"TP_Count", 3, {false, false}, true, "3", 7},  // bounds off: the function's own check answers
      {"TP_Count", 1, {true, true}, false, "TP_Count has no script step", 0},
      {"TP_Nope", 0, {}, false, "unknown function TP_Nope", 0},
      {"TP_Old", 0, {}, false, "unknown function TP_Old", 0},
      {"TP_Echo", 1, {true, true}, true, "step:x", 0},  // the step's own function pointer
      {"TP_Echo", 1, {}, true, "x", 0},
      {"TP_Echo", 2, {true, true}, false, "not delivered", 0},
  };
  for (const Case& c : cases) {
    std::vector<fmx::Data> args(c.args, fmhost::TextValue("x"));
    CallResult result = host->Call(c.name, args, c.options);
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args));
    EXPECT_EQ(result.delivered, c.delivered);
    if (c.delivered) {
      EXPECT_EQ(result.Text(), c.text);
      EXPECT_TRUE(result.error.empty()) << result.error;
    } else {
      EXPECT_NE(result.error.find(c.text), std::string::npos) << result.error;
      // An invalid type keeps a refused call from looking like one that returned empty text.
      EXPECT_EQ(result.result.GetNativeType(), fmx::Data::kDTInvalid);
    }
    EXPECT_EQ(result.code, c.code);
  }
}

TEST(PluginHostTest, EachCallGetsAFreshResult) {
  auto host = LoadedHost();
  CallResult first = host->Call("TP_Echo", {fmhost::NumberValue(12.5)});
  EXPECT_EQ(first.result.GetNativeType(), fmx::Data::kDTNumber);
  // The function throws before it sets a result, so a number here would be left over from the
  // first call. It still counts as delivered, because the function was reached.
  CallResult second = host->Call("TP_Throw", {});
  EXPECT_TRUE(second.delivered);
  EXPECT_NE(second.error.find("exception escaped the function: test failure"), std::string::npos)
      << second.error;
  EXPECT_EQ(second.result.GetNativeType(), fmx::Data::kDTInvalid);
}

TEST(PluginHostTest, GetStringBuffers) {
  auto host = LoadedHost();
  struct Case {
    fmx::uint32 id, size;
    bool written;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {128, 1024, true, u"TestPlugin"},
      {129, 11, true, u"0123456789"},  // ten units and the terminator fill eleven
      {129, 10, false, u""},
      {129, 1, false, u""},
      {129, 0, false, u""},
      {130, 64, true, u"\U0001F600 caf\u00E9"},
      {131, 1024, false, u""},
  };
  for (const Case& c : cases) {
    fmhost::StringAnswer answer = host->GetString(c.id, c.size);
    SCOPED_TRACE(std::to_string(c.id) + " in " + std::to_string(c.size));
    EXPECT_EQ(answer.written, c.written);
    EXPECT_EQ(answer.text, c.text);
    EXPECT_FALSE(answer.overrun);
    // Fatal on a mismatch, because the checks below index the buffer by the expected size.
    ASSERT_EQ(answer.buffer.size(), c.size);
    // Units used are the text plus its terminator, or none if nothing was written; the rest must
    // still hold the marker. "TestPlugin" uses 11 of 1024 and leaves 1013 markers. The emoji takes
    // two UTF-16 units, so string 130 has seven units and its terminator at index 7.
    size_t used = c.written ? c.text.size() + 1 : 0;
    if (c.written) {
      EXPECT_EQ(answer.buffer[c.text.size()], 0);
    }
    for (size_t i = used; i < answer.buffer.size(); ++i) ASSERT_EQ(answer.buffer[i], PluginHost::kMarker);
  }
  // The plug-in writes 10 units for a request of 8, so the host needs room for at least two more
  // units than it announces in order to notice this.
  fmhost::StringAnswer overrun = host->GetString(666, 8);
  EXPECT_TRUE(overrun.overrun);

  // Strings are answered whether or not the plug-in is loaded.
  host->Unload();
  EXPECT_EQ(host->GetString(128).text, u"TestPlugin");
}

}  // namespace
