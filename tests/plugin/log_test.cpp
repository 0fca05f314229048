// The diagnostic log: line format, indentation, banners, deletion while logging, clearing.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/plugin/plugin_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// "yy-mm-dd HH:MM:SS", one or more tabs, then the text.
bool HasLineFormat(const std::string& line) {
  const std::string shape = "00-00-00 00:00:00";
  if (line.size() < shape.size() + 2) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  size_t text = line.find_first_not_of('\t', shape.size());
  return text > shape.size() && text != std::string::npos && line[text] != ' ';
}

TEST_F(PluginTest, LoggingIsOffAfterLoad) {
  LoadPlugin();
  Call("KVTL_Version");
  Call("KVTL_RqNew", {"Query", "Customer"});
  struct stat st;
  EXPECT_NE(::stat(logPath_.c_str(), &st), 0);
}

TEST_F(PluginTest, LineFormatAndIndentationByDepth) {
  LoadPlugin();
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  Call("KVTL_BeginSession");
  Call("KVTL_BeginSession", {""});
  std::string log = ReadLog();
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) EXPECT_TRUE(HasLineFormat(line)) << line;
  EXPECT_EQ(LogLines(), (Lines{
                            "\t************* SESSION STARTED *************",
                            "\tFUNCTION ENTER: KVTL_BeginSession",
                            "\tPARAM: UseSandbox VAL: false",
                            "\t\tFUNCTION ENTER: beginSession",
                            "\t\t\tReturning ERROR - Cannot begin session, this is a Server version.",
                            "\t\tFUNCTION EXIT: beginSession",
                            "\t\tReturning ERROR - Could not begin session",
                            "\tFUNCTION EXIT: KVTL_BeginSession",
                            "\tFUNCTION ENTER: KVTL_BeginSession",
                            "\tPARAM: UseSandbox VAL: ",
                            "\t\tFUNCTION ENTER: beginSession",
                            "\t\t\tReturning ERROR - Cannot begin session, this is a Server version.",
                            "\t\tFUNCTION EXIT: beginSession",
                            "\t\tReturning ERROR - Could not begin session",
                            "\tFUNCTION EXIT: KVTL_BeginSession",
                        }));
}

TEST_F(PluginTest, ShapeBLinesInOrder) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_SSetMinorVersion", {"70"});
  Lines lines = LogLines();
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), (Lines{
                                                       "\tFUNCTION ENTER: Do_KVTL_SSetMinorVersion",
                                                       "\tPARAM: version VAL: 70",
                                                       "\t\tSetting minor version...",
                                                       "\t\tFUNCTION ENTER: SSetMinorVersion",
                                                       "\t\t\tReturning 0",
                                                       "\t\tFUNCTION EXIT: SSetMinorVersion",
                                                       "\tFUNCTION EXIT: Do_KVTL_SSetMinorVersion",
                                                   }));
}

TEST_F(PluginTest, LogSetOnOnOffWritesOneBannerPair) {
  LoadPlugin();
  EXPECT_EQ(Call("KVTL_LogSet", {"true"}), "0");
  EXPECT_EQ(Call("KVTL_LogSet", {"Yes"}), "0");
  EXPECT_EQ(Call("KVTL_LogSet", {"0"}), "0");
  Call("KVTL_Version");  // logging is off again
  EXPECT_EQ(LogLines(), (Lines{"\t************* SESSION STARTED *************",
                               "\t************* SESSION ENDED *************"}));
}

TEST_F(PluginTest, LogSetReadsTheLeadingCharacter) {
  LoadPlugin();
  struct Row {
    const char* arg;
    bool on;
  };
  const Row rows[] = {{"Yes", true}, {"t", true}, {"  +007", true}, {"9", true},  {"no", false},
                      {"0", false},  {"", false}, {"-0", false},    {"on", false}};
  for (const Row& row : rows) {
    Call("KVTL_LogSet", {row.arg});
    size_t before = LogLines().size();
    Call("KVTL_Version");
    EXPECT_EQ(LogLines().size() > before, row.on) << row.arg;
    Call("KVTL_LogSet", {"0"});
  }
}

TEST_F(PluginTest, DeletingTheFileWhileLoggingRecreatesIt) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  ASSERT_EQ(::unlink(logPath_.c_str()), 0);
  Call("KVTL_EndSession");
  EXPECT_EQ(LogLines(), (Lines{"\tFUNCTION ENTER: KVTL_EndSession", "\t\tReturning 0",
                               "\tFUNCTION EXIT: KVTL_EndSession"}));
}

TEST_F(PluginTest, ClearingLeavesOnlyTheClearedLine) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_Version");
  EXPECT_EQ(Call("KVTL_LogClear"), "0");
  EXPECT_EQ(LogLines(), (Lines{"\t************* CONTENT CLEARED *************"}));
  EXPECT_EQ(Status(), "CODE: 0\nSEVERITY: General\nMESSAGE: Success\nSOURCE: ");
}

TEST_F(PluginTest, UnloadWritesTheClosingBanner) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  host().Unload();
  Lines lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "\t************* SESSION ENDED *************");
}

TEST_F(PluginTest, CreatesMissingDirectoriesWithoutChangingTheCurrentDirectory) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  struct stat st;
  ASSERT_EQ(::stat((tempDir_ + "/Logs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}

TEST_F(PluginTest, SessionStringIsNeverLogged) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_SLoadSessionInfo", {"c2VjcmV0LXNlc3Npb24tc3RyaW5n"});
  Call("KVTL_Authorize", {"secret-authorization-string"});
  std::string log = ReadLog();
  EXPECT_NE(log.find("PARAM: SessionData VAL: HIDDEN"), std::string::npos);
  EXPECT_EQ(log.find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(log.find("secret-authorization-string"), std::string::npos);
}

}  // namespace
