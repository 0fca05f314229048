// The settings file and its environment overrides.
#include "platform/bundle/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/scratch_dir.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Settings::Current() is one object shared by all tests in the process, so both the variable and
  // the loaded values are undone here.
  void TearDown() override {
    unsetenv("QUILLMARK_exchangeTimeoutSeconds");
    platform::Settings::Current().LoadDefaults();
  }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  ScratchDir dir_{"quillmark-conf"};
  // Declared after dir_, because members are initialised in that order and the path is built from
  // it.
  const std::string path_ = dir_.File("Quillmark.conf");
};

TEST_F(SettingsTest, FileValuesEnvironmentOverridesAndWarnings) {
  Write(
      "# comment\n"
      "productionBaseURL = http://127.0.0.1:9/production\n"
      "  exchangeTimeoutSeconds=5  \n"
      "noSuchSetting = 1\n"
      "this line has no equals sign\n"
      "caBundle =\n");
  // The file says 5 and the environment 7; the environment has to win.
  setenv("QUILLMARK_exchangeTimeoutSeconds", "7", 1);
  // The warnings go to the error output during Load(), so capturing must begin before it.
  testing::internal::CaptureStderr();
  platform::Settings& s = platform::Settings::Current();
  s.Load(path_);
  std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.Get("productionBaseURL"), "http://127.0.0.1:9/production");
  EXPECT_EQ(s.Get("exchangeTimeoutSeconds"), "7");
  EXPECT_EQ(s.GetNumber("exchangeTimeoutSeconds", 30), 7);
  EXPECT_EQ(s.Get("caBundle"), "");
  // This setting and logPath are not in the file and so keep their defaults.
  EXPECT_EQ(s.Get("sandboxBaseURL"), "https://sandbox-quickbooks.api.intuit.com");
  EXPECT_EQ(s.Get("logPath"), "/Library/FileMaker Server/Logs/LogFile.txt");
  EXPECT_NE(warnings.find("unknown setting 'noSuchSetting'"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("line 5"), std::string::npos) << warnings;
}

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
  platform::Settings& s = platform::Settings::Current();
  s.Load(path_ + ".missing");
  EXPECT_EQ(s.Get("tokenEndpointURL"), "https://oauth.platform.intuit.com/oauth2/v1/tokens/bearer");
  // The fallback is 0 here, so an answer of 30 can only come from the defaults.
  EXPECT_EQ(s.GetNumber("exchangeTimeoutSeconds", 0), 30);
}

}  // namespace
