/*
 * Checks which name the system locale takes from LC_ALL, LC_TIME and LANG, how an override set in
 * code goes before them, and which day order and date separator follow from a name. The variables
 * and the override belong to the whole process, so the tests that touch them run in a fixture that
 * clears the override before and after and puts the variables back. The table test passes explicit
 * names and needs no fixture.
 */
#include "platform/fmx/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or unsets the three variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // Unset and empty are kept apart, so that TearDown unsets the one and sets the other to "".
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    // An override still in place would hide the variables that the cases set.
    fmx::Locale::SetSystemLocaleName("");
  }
  void TearDown() override {
    for (size_t i = 0; i < 3; ++i) Set(kNames[i], saved_[i]);
    fmx::Locale::SetSystemLocaleName("");
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, SystemNameComesFromTheEnvironment) {
  using V = std::optional<std::string>;
  struct Case {
    V lcAll, lcTime, lang;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {V("de_DE.UTF-8"), V("fr_FR.UTF-8"), V("it_IT"), "de_DE"},
      {std::nullopt, V("fr_FR.UTF-8"), V("it_IT"), "fr_FR"},
      {V(""), V(""), V("it_IT.ISO-8859-1"), "it_IT"},  // empty counts as unset
      {std::nullopt, std::nullopt, V("sr_RS@latin"), "sr_RS"},
      {V("C"), V("fr_FR"), std::nullopt, "en_US"},  // C stops the search as it does for setlocale
      {V("POSIX"), std::nullopt, std::nullopt, "en_US"},
      {V("C.UTF-8"), std::nullopt, std::nullopt, "en_US"},
      {std::nullopt, std::nullopt, std::nullopt, "en_US"},
  };
  for (const Case& c : cases) {
    // All three are written for each case, so nothing is left over from the case before or the
    // surrounding shell.
    Set("LC_ALL", c.lcAll);
    Set("LC_TIME", c.lcTime);
    Set("LANG", c.lang);
    EXPECT_EQ(fmx::Locale::SystemLocaleName(), c.expected)
        << c.lcAll.value_or("-") << "/" << c.lang.value_or("-");
    EXPECT_EQ(fmx::Locale(fmx::Locale::kType_System).name(), c.expected);
  }
}

TEST_F(LocaleEnvironment, OverrideWinsUntilCleared) {
  Set("LC_ALL", std::string("de_DE.UTF-8"));
  fmx::Locale::SetSystemLocaleName("en_GB");
  // Built while the override is in place and asked again after it is cleared, so it must not keep
  // the name it started with.
  fmx::Locale system(fmx::Locale::kType_System);
  EXPECT_EQ(system.name(), "en_GB");
  EXPECT_TRUE(system.DayFirst());
  fmx::Locale::SetSystemLocaleName("");
  EXPECT_EQ(system.name(), "de_DE");  // the system locale follows the current name
}

TEST(LocaleTest, DateOrderTable) {
  struct Case {
    const char* name;
    bool dayFirst;
    char separator;
  };
  // "de_AT" and "de" get the German form but "dev" does not, so comparing the first two letters is
  // not enough. The region counts too: en_GB puts the day first, en_US and en_CA do not.
  const std::vector<Case> cases = {
      {"en_US", false, '/'}, {"en_GB", true, '/'}, {"en_CA", false, '/'}, {"de_DE", true, '.'},
      {"de_AT", true, '.'},  {"de", true, '.'},    {"fr_FR", true, '/'},  {"it_IT", true, '/'},
      {"es_ES", true, '/'},  {"nl_NL", true, '-'}, {"ja_JP", false, '/'}, {"dev", false, '/'},
      {"", false, '/'},
  };
  for (const Case& c : cases) {
    fmx::Locale locale{std::string(c.name)};
    EXPECT_EQ(locale.DayFirst(), c.dayFirst) << c.name;
    EXPECT_EQ(locale.DateSeparator(), c.separator) << c.name;
  }
}

}  // namespace
