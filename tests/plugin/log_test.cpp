// The diagnostic log: line format, indentation, banners, deletion while logging, clearing, the depth after an
// exception.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/plugin/plugin_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// "yy-mm-dd HH:MM:SS", one or more tabs, then the text.
bool HasLineFormat(const std::string& line) {
  // A 0 in the shape stands for any digit; the dashes, the blank and the colons must match as they
  // are. The shape is 17 characters long, the same 17 that LogLines() cuts off.
  const std::string shape = "00-00-00 00:00:00";
  // The stamp, one tab and one character of text make 19 characters at least. The check also keeps
  // line[i] below within the line.
  if (line.size() < shape.size() + 2) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  // With no tab after the stamp the search stops at index 17 and fails the > test; a line of tabs
  // alone gives npos. A blank straight after the tabs is refused too.
  size_t text = line.find_first_not_of('\t', shape.size());
  return text > shape.size() && text != std::string::npos && line[text] != ' ';
}

TEST_F(PluginTest, LoggingIsOffAfterLoad) {
  LoadPlugin();
  Call("KVTL_Version");
  Call("KVTL_RqNew", {"Query", "Customer"});
  // No call here switches logging on, so stat() must fail: the file may not exist at all, not even
  // empty.
  struct stat st;
  EXPECT_NE(::stat(logPath_.c_str(), &st), 0);
}

TEST_F(PluginTest, LineFormatAndIndentationByDepth) {
  LoadPlugin();
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  Call("KVTL_BeginSession");
  // An empty argument is not the same as an absent one: the call above logs the value as false,
  // this one logs nothing after VAL.
  Call("KVTL_BeginSession", {""});
  // HasLineFormat needs the time stamps, so the raw text is read here; LogLines() below compares
  // the same lines without them.
  std::string log = ReadLog();
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) EXPECT_TRUE(HasLineFormat(line)) << line;
  // The whole file is compared, so this also shows that KVTL_LogSet writes the banner but no ENTER
  // or EXIT line of its own. A function's own lines have one tab, and each level below adds one.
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

TEST_F(PluginTest, ClearingFrameLinesInOrder) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_SSetMinorVersion", {"70"});
  Lines lines = LogLines();
  // The first line is the banner written by KVTL_LogSet and is left out of the comparison.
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

// The address space this process has mapped, from /proc/self/status; 0 when unknown.
size_t MappedBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The prefix is 7 characters long; atoll skips the blanks after it and stops at the unit. The
  // kernel gives the figure in kB, so "VmSize: 2048 kB" becomes 2,097,152 bytes.
  while (std::getline(in, line))
    if (line.rfind("VmSize:", 0) == 0) return static_cast<size_t>(std::atoll(line.c_str() + 7)) * 1024;
  return 0;
}

// Memory runs out inside the API client's upload, two operations deep in the function: the exception unwinds
// both and the frame reports it. The lines after it stand at the depth of their calls, and no exit line of
// the operations it unwound is written.
TEST_F(PluginTest, AnExceptionThroughNestedOperationsLeavesTheDepthAsItWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under an address-space limit";
#endif
  const std::string file = tempDir_ + "/large.pdf";  // sparse: 1 GB that take no room
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate sets the length without writing anything, so the file counts as 1 GB while its bytes
  // would only take room once read into memory.
  ASSERT_EQ(::ftruncate(fd, 1L << 30), 0);
  ::close(fd);
  // The file is 1,024 MB, so the setting is raised above that for the upload to get as far as
  // memory running out. It has to be in the environment before the plug-in is loaded.
  setenv("QUILLMARK_uploadMaxMegabytes", "2048", 1);
  LoadPlugin();
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  Call("KVTL_Version");  // whatever is made once on a first call is made before the limit
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  const size_t mapped = MappedBytes();
  ASSERT_GT(mapped, 0u);
  // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
  // the soft one again after the call.
  rlimit limited = before;
  // The limit leaves 256 MB above what is mapped now, a quarter of what the file's content needs,
  // so the allocation for it fails while small ones still succeed.
  limited.rlim_cur = mapped + (256u << 20);  // room for everything but the file's bytes
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  const std::string answer = Call("KVTL_SUploadAttachment", {"Invoice", "130", file});
  // The old limit comes back before anything is checked, so that the remaining calls, the log
  // reading and the test framework can allocate freely.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  unsetenv("QUILLMARK_uploadMaxMegabytes");
  EXPECT_EQ(answer, "!!ERROR!!");
  // Status() is a plug-in call like the others and is logged too; its three lines are part of the
  // tail compared below.
  EXPECT_EQ(Status(),
            "CODE: -990\nSEVERITY: EXCEPTION\nMESSAGE: std::bad_alloc\nSOURCE: KVTL_SUploadAttachment");
  Call("KVTL_Version");

  Lines lines = LogLines();
  auto enter = std::find(lines.begin(), lines.end(), "\tFUNCTION ENTER: KVTL_SUploadAttachment");
  ASSERT_NE(enter, lines.end());
  const Lines tail(enter, lines.end());
  // Two nested operations log the same name, so only the number of tabs tells them apart: two for
  // the outer one, three for the inner.
  EXPECT_NE(std::find(tail.begin(), tail.end(), "\t\tFUNCTION ENTER: UploadAttachment"), tail.end());
  EXPECT_NE(std::find(tail.begin(), tail.end(), "\t\t\tFUNCTION ENTER: UploadAttachment"), tail.end());
  for (const std::string& line : tail)
    EXPECT_EQ(line.find("FUNCTION EXIT: UploadAttachment"), std::string::npos) << "an exit line invented";
  // Nine lines are the last three of the upload, three of KVTL_SGetStatus and three of
  // KVTL_Version. If the depth had not gone back after the exception, the later ENTER lines would
  // have more than one tab.
  const Lines last(tail.end() - 9, tail.end());
  EXPECT_EQ(last, (Lines{
                      "\t\tERROR - Exception encountered",
                      "\t\tReturning std::bad_alloc",
                      "\tFUNCTION EXIT: KVTL_SUploadAttachment",
                      "\tFUNCTION ENTER: KVTL_SGetStatus",
                      "\t\tReturning CODE: -990\\nSEVERITY: EXCEPTION\\nMESSAGE: std::bad_alloc\\nSOURCE: "
                      "KVTL_SUploadAttachment",
                      "\tFUNCTION EXIT: KVTL_SGetStatus",
                      "\tFUNCTION ENTER: KVTL_Version",
                      "\t\tReturning Quillmark Server 3.0.1.3",
                      "\tFUNCTION EXIT: KVTL_Version",
                  }))
      << "the log goes on";
}

TEST_F(PluginTest, LogSetOnOnOffWritesOneBannerPair) {
  LoadPlugin();
  EXPECT_EQ(Call("KVTL_LogSet", {"true"}), "0");
  // Switching on a log that is already on answers success but must not write a second opening
  // banner.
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
  // Only the first character that counts decides: y and t in either case switch on, as does a
  // number other than zero after blanks and a sign. "on" begins with o and so switches off, as do
  // "-0" and the empty text.
  const Row rows[] = {{"Yes", true}, {"t", true}, {"  +007", true}, {"9", true},  {"no", false},
                      {"0", false},  {"", false}, {"-0", false},    {"on", false}};
  for (const Row& row : rows) {
    Call("KVTL_LogSet", {row.arg});
    // Counted after KVTL_LogSet, so that its banner is not taken for a line of KVTL_Version. The
    // file grows by the call below only when logging is on.
    size_t before = LogLines().size();
    Call("KVTL_Version");
    EXPECT_EQ(LogLines().size() > before, row.on) << row.arg;
    // Each row starts from a log that is off, whatever the row before it switched on.
    Call("KVTL_LogSet", {"0"});
  }
}

TEST_F(PluginTest, DeletingTheFileWhileLoggingRecreatesIt) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  // Only the name goes away here. A writer that kept using its open file would go on writing to
  // one that nobody can find, and LogLines() would come back empty.
  ASSERT_EQ(::unlink(logPath_.c_str()), 0);
  Call("KVTL_EndSession");
  // The new file starts straight with the next call's lines; no banner is written for it.
  EXPECT_EQ(LogLines(), (Lines{"\tFUNCTION ENTER: KVTL_EndSession", "\t\tReturning 0",
                               "\tFUNCTION EXIT: KVTL_EndSession"}));
}

TEST_F(PluginTest, AMovedFileIsBegunAgainAtItsPath) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_Version");
  const std::string moved = tempDir_ + "/Logs/moved.txt";
  // The rename stays within one folder, so the moved file is still the same file that the plug-in
  // was writing to.
  ASSERT_EQ(std::rename(logPath_.c_str(), moved.c_str()), 0);
  Call("KVTL_EndSession");
  EXPECT_EQ(LogLines(), (Lines{"\tFUNCTION ENTER: KVTL_EndSession", "\t\tReturning 0",
                               "\tFUNCTION EXIT: KVTL_EndSession"}));
  // The moved file keeps what was logged before the move and gets nothing after it, so the writer
  // has to go by the path and not by the file it once opened.
  std::ifstream in(moved);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("FUNCTION EXIT: KVTL_Version"), std::string::npos) << text;
  EXPECT_EQ(text.find("KVTL_EndSession"), std::string::npos) << text;
}

// A write that fails (here the file-size limit of the process, as a full disk would) is reported once on the
// console, and the first line that can be written again says how many were lost.
TEST_F(PluginTest, AFailedWriteIsReportedOnceAndTheLossCounted) {
  // The 300 calls write far more than the limit allows. KVTL_LogClear then empties the file, which
  // makes room for the last call to be logged.
  std::string script = "KVTL_LogSet ( 1 )\n";
  for (int i = 0; i < 300; ++i) script += "KVTL_Version\n";
  script += "KVTL_LogClear\nKVTL_Version\n";
  std::ofstream(tempDir_ + "/fill.fmscript") << script;
  // 16 blocks of 512 bytes; the signal a process gets past its limit is ignored, so writes fail instead.
  const std::string command = "ulimit -f 16 && trap '' XFSZ && exec '" + std::string(FMHOST_BINARY) +
                              "' --bundle '" + QUILLMARK_BUNDLE_DIR + "' '" + tempDir_ +
                              "/fill.fmscript' >/dev/null 2>'" + tempDir_ + "/console.txt'";
  ASSERT_EQ(std::system(("sh -c \"" + command + "\"").c_str()), 0);
  std::ifstream consoleFile(tempDir_ + "/console.txt");
  std::string console((std::istreambuf_iterator<char>(consoleFile)), std::istreambuf_iterator<char>());
  const std::string report = "Quillmark: log lines cannot be written to " + logPath_ + ": File too large";
  EXPECT_NE(console.find(report), std::string::npos) << console;
  // The first and the last place where the report is found are the same, so it occurs once
  // although hundreds of lines failed.
  EXPECT_EQ(console.find(report), console.rfind(report)) << "reported more than once:\n" << console;
  Lines lines = LogLines();
  // The six are the cleared banner, the count of lost lines, three lines of the last KVTL_Version
  // and one more that is not compared here.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "\t************* CONTENT CLEARED *************");
  EXPECT_NE(lines[1].find(" LINES COULD NOT BE WRITTEN *************"), std::string::npos) << lines[1];
  // Reading starts behind the tab, the stars and the blank; atol stops at the word after the
  // number.
  const long lost = std::atol(lines[1].c_str() + std::string("\t************* ").size());
  EXPECT_GT(lost, 100);
  // The banner takes 62 bytes and a call 147, so 55 calls bring the file to 8,147 of its 8,192
  // bytes. The shortest line of a call needs 46, so none fits in the remaining 45, and the other
  // 245 calls lose all three lines: 735.
  EXPECT_EQ(lost % 3, 0) << "whole calls of three lines each";
  EXPECT_EQ(lines[2], "\tFUNCTION ENTER: KVTL_Version");
}

TEST_F(PluginTest, ClearingLeavesOnlyTheClearedLine) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_Version");
  EXPECT_EQ(Call("KVTL_LogClear"), "0");
  // Read before Status() is called, because that call would add lines of its own to the cleared
  // log.
  EXPECT_EQ(LogLines(), (Lines{"\t************* CONTENT CLEARED *************"}));
  EXPECT_EQ(Status(), "CODE: 0\nSEVERITY: General\nMESSAGE: Success\nSOURCE: ");
}

TEST_F(PluginTest, UnloadWritesTheClosingBanner) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  // Logging is still on at this point; the unload itself has to write the banner, without a
  // KVTL_LogSet to switch off first.
  host().Unload();
  Lines lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "\t************* SESSION ENDED *************");
}

TEST_F(PluginTest, CreatesMissingDirectoriesWithoutChangingTheCurrentDirectory) {
  // The current directory belongs to the whole process, so a plug-in that changed it would change
  // it for its host as well.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  struct stat st;
  // SetUp() only puts the path together. The Logs folder is made by the plug-in when logging is
  // switched on.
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
  // The search is for the first eight characters of the argument, so a value that was logged but
  // cut short would be found too.
  EXPECT_EQ(log.find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(log.find("secret-authorization-string"), std::string::npos);
}

// The PARAM line of the entity argument of KVTL_RqNew, without its time stamp.
std::string LoggedEntity(const Lines& lines) {
  // The prefix is 20 characters long, which is where the value starts. The first matching line
  // wins, so callers with several values need a fresh log for each.
  for (const std::string& line : lines)
    if (line.rfind("\tPARAM: Entity VAL: ", 0) == 0) return line.substr(20);
  return "<none>";
}

TEST_F(PluginTest, ControlCharactersAreWrittenAsEscapes) {
  const struct {
    const char* value;
    const char* logged;
  } cases[] = {
      {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n"},
      {"bell\x07 nul? no: unit\x1f", "bell\\x07 nul? no: unit\\x1f"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"del\x7f", "del\\x7f"},
      {"next line\xC2\x85"
       "C1 csi\xC2\x9B",
       "next line\\u0085C1 csi\\u009b"},
      {"line\xE2\x80\xA8paragraph\xE2\x80\xA9", "line\\u2028paragraph\\u2029"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  LoadPlugin();
  for (const auto& c : cases) {
    ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
    Call("KVTL_RqNew", {"Query", c.value});
    EXPECT_EQ(LoggedEntity(LogLines()), c.logged) << c.value;
    Call("KVTL_LogSet", {"0"});
    // Without the removal, LoggedEntity would find the line of the first row again in every later
    // one.
    ASSERT_EQ(::unlink(logPath_.c_str()), 0);
  }
}

// A value is cut in every line that writes it, the outcome lines too, so that a small size limit holds.
TEST_F(PluginTest, AReturnedValueIsCutAndTheSizeLimitHolds) {
  setenv("QUILLMARK_logMaxMegabytes", "0.001", 1);  // 1,048 bytes
  LoadPlugin();
  unsetenv("QUILLMARK_logMaxMegabytes");
  const std::string big(39000, 'q');
  // The record is loaded and opened before logging starts, so that the long JSON argument leaves
  // no lines of its own in the files.
  ASSERT_EQ(Call("KVTL_RsUseJSON", {"{\"Customer\":{\"Notes\":\"" + big + "\"}}"}), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  // Only the logged copy is cut; the caller gets all 39,000 characters.
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"Notes"}), big);
  // The line that does not fit begins a file of its own; neither file holds more than it and the banner.
  std::string both = ReadLog();
  for (const std::string& path : {logPath_, tempDir_ + "/Logs/LogFile.1.txt"}) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // A line longer than the whole limit is still written, which is why the bound is not 1,048.
    // The 200 bytes leave room for the stamp, the tabs, the words around the value and the banner.
    EXPECT_LT(st.st_size, 4096 + 200) << path;
    std::ifstream in(path);
    both += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Which of the two files holds the line depends on when the log was set aside, so the text of
  // both is searched.
  EXPECT_NE(both.find("Returning " + std::string(4096, 'q') + " \xE2\x80\xA6 (39000 characters)"),
            std::string::npos);
}

TEST_F(PluginTest, ValuesAreBoundedAndCannotForgeLines) {
  std::string e5000;
  for (int i = 0; i < 5000; ++i) e5000 += "\xC3\xA9";
  // Each é is two bytes, so 4,096 characters are 8,192 bytes; a cut made at 4,096 bytes would
  // leave half as many.
  std::string e4096 = e5000.substr(0, 2 * 4096);
  struct Case {
    std::string value, logged;
  };
  // 4,096 characters are kept whole and one more brings the cut and the count. The count is the
  // full length of the value, not the number left out.
  const std::vector<Case> cases = {
      {std::string(4096, 'x'), std::string(4096, 'x')},
      {std::string(4097, 'x'), std::string(4096, 'x') + " \xE2\x80\xA6 (4097 characters)"},
      {std::string(3000000, 'y'), std::string(4096, 'y') + " \xE2\x80\xA6 (3000000 characters)"},
      // Characters, not bytes: a UTF-8 sequence is never cut.
      {e5000, e4096 + " \xE2\x80\xA6 (5000 characters)"},
      {"Customer\n18-01-01 00:00:00\tFUNCTION EXIT: KVTL_RqNew\r",
       "Customer\\n18-01-01 00:00:00\\tFUNCTION EXIT: KVTL_RqNew\\r"},
  };
  LoadPlugin();
  Call("KVTL_RqNew", {"Query", "Customer"});  // later calls replace a request
  Call("KVTL_LogSet", {"1"});
  Call("KVTL_RqNew", {"Query", "Customer"});
  // The number of lines for a harmless value is the measure: a line break that got through from a
  // value would raise the count for its row.
  const size_t plainLines = LogLines().size();
  Call("KVTL_LogSet", {"0"});
  ASSERT_EQ(::unlink(logPath_.c_str()), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
    Call("KVTL_RqNew", {"Query", c.value});
    Lines lines = LogLines();
    EXPECT_EQ(LoggedEntity(lines), c.logged) << c.value.substr(0, 40);
    EXPECT_EQ(lines.size(), plainLines) << c.value.substr(0, 40);
    Call("KVTL_LogSet", {"0"});
    ASSERT_EQ(::unlink(logPath_.c_str()), 0);
  }
}

TEST_F(PluginTest, AFullLogIsSetAsideAndANewOneBegun) {
  setenv("QUILLMARK_logMaxMegabytes", "0.01", 1);  // 10,486 bytes
  LoadPlugin();
  unsetenv("QUILLMARK_logMaxMegabytes");
  const size_t limit = 10486;
  const std::string rotated = tempDir_ + "/Logs/LogFile.1.txt";
  // A missing file counts as size 0, which lets the loop below wait for the rotated file to
  // appear.
  auto fileSize = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : size_t{0};
  };
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  int calls = 0;
  // The cap ends the loop if the log is never set aside. With 62 bytes of banner and 147 a call,
  // the 71st call is the first that does not fit, so 1,000 is ample.
  while (fileSize(rotated) == 0 && calls < 1000) {
    Call("KVTL_Version");
    ++calls;
  }
  ASSERT_GT(fileSize(rotated), 0u) << "never set aside";
  // The new file begins with the banner and goes on with the line that did not fit the old one: together
  // the two hold every line of the calls, in order.
  Lines fresh = LogLines();
  ASSERT_GE(fresh.size(), 2u);
  EXPECT_EQ(fresh[0], "\t************* SESSION STARTED *************");
  Lines all;
  std::ifstream old(rotated);
  std::string line;
  while (std::getline(old, line)) all.push_back(line.substr(17));
  // The new file's banner is left out, so that the lines of a call split between the two files
  // stand next to each other again.
  all.insert(all.end(), fresh.begin() + 1, fresh.end());
  // One banner from the old file and three lines a call; 71 calls make 214 lines. A line lost or
  // written twice during the change of files would show here.
  ASSERT_EQ(all.size(), 1u + 3u * static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    EXPECT_EQ(Lines(all.begin() + 1 + 3 * i, all.begin() + 4 + 3 * i),
              (Lines{"\tFUNCTION ENTER: KVTL_Version", "\t\tReturning Quillmark Server 3.0.1.3",
                     "\tFUNCTION EXIT: KVTL_Version"}))
        << "call " << i;
  }

  // Going on replaces the file set aside; neither file passes the limit.
  for (int i = 0; i < 600; ++i) Call("KVTL_Version");
  // The 600 calls write 88,200 bytes, more than eight times the limit, so the log is set aside
  // several times over.
  EXPECT_LE(fileSize(rotated), limit);
  EXPECT_LE(fileSize(logPath_), limit);
  std::ifstream older(rotated);
  ASSERT_TRUE(std::getline(older, line));
  EXPECT_EQ(line.substr(17), "\t************* SESSION STARTED *************");
  // Two entries in the folder mean that no second older file is kept beside LogFile.1.txt.
  EXPECT_EQ(std::system(("test $(ls '" + tempDir_ + "/Logs' | wc -l) -eq 2").c_str()), 0);
}

TEST_F(PluginTest, AFullLogThatCannotBeSetAsideIsBegunAnew) {
  setenv("QUILLMARK_logMaxMegabytes", "0.002", 1);  // 2,097 bytes
  LoadPlugin();
  unsetenv("QUILLMARK_logMaxMegabytes");
  // A folder with something in it where the file would be set aside: the rename fails.
  ASSERT_EQ(::mkdir((tempDir_ + "/Logs").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((tempDir_ + "/Logs/LogFile.1.txt").c_str(), 0777), 0);
  std::ofstream(tempDir_ + "/Logs/LogFile.1.txt/keep") << "x";
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  // These calls write 29,400 bytes, about fourteen times the limit, so the failing rename is met
  // again and again.
  for (int i = 0; i < 200; ++i) Call("KVTL_Version");
  struct stat st;
  ASSERT_EQ(::stat(logPath_.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 2097);
  Lines lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\t************* SESSION STARTED *************");
  // A single banner shows that the full file is emptied before it is begun again; appending would
  // leave an older banner in it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[0]), 1);
}

TEST_F(PluginTest, LogSetOpensTheFileOrSaysWhy) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::ofstream(tempDir_ + "/plain-file") << "not a folder";
  struct Case {
    std::string setting;   // the logPath setting
    std::string expected;  // where the file is written, or "" when it cannot be opened
  };
  const std::vector<Case> cases = {
      {"relative/Logs/LogFile.txt", tempDir_ + "/relative/Logs/LogFile.txt"},
      {"./here.txt", tempDir_ + "/here.txt"},
      {tempDir_ + "/plain-file/LogFile.txt", ""},
      // A path that names a fault is still only a path, not a fault document to read.
      {tempDir_ + "/plain-file/Faults/LogFile.txt", ""},
      {tempDir_, ""},  // a folder where the file should be
      // Not regular files: a FIFO (opening it for writing would wait for a reader for ever) and a device.
      {tempDir_ + "/fifo", ""},
      {"/dev/full", ""},
  };
  ASSERT_EQ(::mkfifo((tempDir_ + "/fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    // The relative settings are expected under the current directory, so it is moved to the test's
    // folder first.
    ASSERT_EQ(::chdir(tempDir_.c_str()), 0);
    setenv("QUILLMARK_logPath", c.setting.c_str(), 1);
    // A new host is made for each row because the path is taken from the environment that the
    // plug-in is loaded with. The setenv above replaces the path from SetUp().
    LoadPlugin();
    std::string answer = Call("KVTL_LogSet", {"1"});
    Call("KVTL_Version");
    if (c.expected.empty()) {
      EXPECT_EQ(answer, "!!ERROR!!") << c.setting;
      // KVTL_Version was called in between and must leave the error standing for Status() to
      // answer.
      EXPECT_EQ(Status(), "CODE: -200\nSEVERITY: Error\nMESSAGE: Log file cannot be opened: " + c.setting +
                              "\nSOURCE: KVTL_LogSet")
          << c.setting;
      EXPECT_EQ(Call("KVTL_LogClear"), "!!ERROR!!") << "no writer was kept";
    } else {
      EXPECT_EQ(answer, "0") << c.setting;
      // ReadLog() would look at the path from SetUp(), which this test does not use, so the file
      // is opened by its expected path.
      std::ifstream in(c.expected);
      std::string first;
      EXPECT_TRUE(std::getline(in, first)) << c.expected;
      EXPECT_NE(first.find("SESSION STARTED"), std::string::npos) << c.expected;
    }
    // The host goes before the directory is changed back, so the plug-in is in the test's folder
    // for as long as it is loaded.
    host_.reset();
    ASSERT_EQ(::chdir(cwd), 0);
  }
}

}  // namespace
