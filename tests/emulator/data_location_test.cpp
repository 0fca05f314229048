// The program finds its bundled companies from where it stands: the installed layout beside it, or the file
// the build writes beside it; the build tree's folder is not compiled in.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/emulator/emulator_harness.h"
#include "tests/support/scratch_dir.h"

namespace emulator_test {
namespace {

namespace fs = std::filesystem;

// Copies the emulator program into a scratch folder and starts it there, so that the files a test
// lays around it decide which data it finds. The layout must be in place before Start, since the
// program looks for its data while starting. The company name below is peculiar to these tests, so
// an answer that carries it came from the laid-out file. The last test runs nothing and searches
// the bytes of the program instead.
const char kCompany[] = R"({"environment":"sandbox","realmId":"4620816365037572","entities":{
  "CompanyInfo":[{"Id":"1","SyncToken":"0","CompanyName":"Installed Layout Co"}]}})";

class DataLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty root the paths below would become "/bin" and the copy would go into the
    // system's own folder.
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ + "/bin");
    fs::copy_file(QBO_EMULATOR_BINARY, root_ + "/bin/qbo-emulator");
  }

  ScratchDir layout_{"qbo-emulator-layout"};
  // Members are initialised in order of declaration, so layout_ must stay above this one, which
  // reads its path.
  const std::string root_ = layout_.path();
};

TEST_F(DataLocationTest, AnInstalledProgramReadsTheShareFolderBesideIt) {
  fs::create_directories(root_ + "/share/quillmark/qbo-emulator/data");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(root_ + "/share/quillmark/qbo-emulator/data/company.json") << kCompany;
  EmulatorProcess emulator;
  emulator.set_binary(root_ + "/bin/qbo-emulator");
  std::string error;
  ASSERT_TRUE(emulator.Start({}, &error)) << error;
  auto client = http_client(emulator);
  auto tokens = client->Post("/_emulator/tokens", R"({"environment":"sandbox"})", "application/json");
  ASSERT_TRUE(tokens);
  JsonPtr set = qbo_emulator::parse_json(tokens->body);
  auto info = client->Get("/sandbox/v3/company/4620816365037572/companyinfo/4620816365037572",
                          {{"Authorization", "Bearer " + str(set.get(), "access_token")}});
  ASSERT_TRUE(info);
  EXPECT_NE(info->body.find("\"CompanyName\":\"Installed Layout Co\""), std::string::npos) << info->body;
  EXPECT_EQ(emulator.Stop(kCleanStop), 0);
}

TEST_F(DataLocationTest, ABuildTreeProgramFollowsTheFileBesideIt) {
  // A relative path is read from the program's folder.
  std::ofstream(root_ + "/bin/qbo-emulator.data") << "../elsewhere/data\n";
  // From the program's folder, root_/bin, "../elsewhere/data" leads to this folder; from another
  // working directory it would not.
  fs::create_directories(root_ + "/elsewhere/data");
  std::ofstream(root_ + "/elsewhere/data/company.json") << kCompany;
  EmulatorProcess emulator;
  emulator.set_binary(root_ + "/bin/qbo-emulator");
  std::string error;
  ASSERT_TRUE(emulator.Start({}, &error)) << error;
  EXPECT_EQ(emulator.Stop(kCleanStop), 0);

  // Looks beside the program that was built, not beside the copy. getline drops the line end, so
  // the path can be compared whole.
  std::ifstream beside(fs::path(QBO_EMULATOR_BINARY).parent_path() / "qbo-emulator.data");
  std::string named;
  ASSERT_TRUE(std::getline(beside, named)) << "the build writes the file beside its program";
  EXPECT_EQ(named, QBO_EMULATOR_SOURCE_DATA);
}

TEST_F(DataLocationTest, WithoutEitherTheProgramStopsAndSaysWhy) {
  EmulatorProcess emulator;
  emulator.set_binary(root_ + "/bin/qbo-emulator");
  std::string error;
  // SetUp copied the program alone, with neither a share folder nor a qbo-emulator.data file, so
  // the start must fail.
  EXPECT_FALSE(emulator.Start({}, &error));
  EXPECT_EQ(error, "the emulator exited during start-up");

  EmulatorProcess given;
  given.set_binary(root_ + "/bin/qbo-emulator");
  // The folder is as bare as before; the --data argument alone makes the difference.
  ASSERT_TRUE(given.Start({"--data", QBO_EMULATOR_SOURCE_DATA}, &error)) << "--data still wins: " << error;
  EXPECT_EQ(given.Stop(kCleanStop), 0);
}

TEST(DataLocation, TheSourceTreesDataFolderIsNotCompiledIn) {
  std::ifstream program(QBO_EMULATOR_BINARY, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
  // A program that could not be read would give an empty string, in which the search below finds
  // nothing and passes. The size check prevents that.
  ASSERT_GT(bytes.size(), 100000u);
  EXPECT_EQ(bytes.find(QBO_EMULATOR_SOURCE_DATA), std::string::npos);
}

}  // namespace
}  // namespace emulator_test
