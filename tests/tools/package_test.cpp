// The release archive as a server administrator gets it: unpacked into a scratch folder away from the
// build, it holds the bundle, the programs, the emulator's companies, the demo and the documentation, no
// file of it names the build or source tree, and the demo runs from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/tools/run_program.h"

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PackageTest, UnpackedAnywhereItHoldsEverythingAndRunsTheDemo) {
  ScratchDir folder("quillmark-package");
  const fs::path scratch = folder.path();
  const std::string archive = (scratch / "quillmark.tar.gz").string();
  ProgramRun packed = RunProgram(
      "/bin/sh", {"-c", std::string("'") + QUILLMARK_SOURCE_DIR + "/scripts/package' --no-build --build '" +
                            QUILLMARK_BUILD_DIR + "' --output '" + archive + "'"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const fs::path unpacked = scratch / "opt";
  fs::create_directories(unpacked);
  ASSERT_EQ(RunProgram("/bin/tar", {"-C", unpacked.string(), "-xzf", archive}).status, 0);
  const fs::path root = unpacked / ("quillmark-" + std::string(QUILLMARK_VERSION));

  for (const char* file :
       {"Quillmark.fmplugin/Contents/Linux/Quillmark.so",
        "Quillmark.fmplugin/Contents/Resources/KVTLStringsServer.strings",
        "Quillmark.fmplugin/Contents/Resources/quillmark.conf", "bin/fmhost", "bin/quillmark-session",
        "bin/qbo-emulator", "share/quillmark/qbo-emulator/data/sandbox.json",
        "share/quillmark/qbo-emulator/data/production.json", "share/quillmark/demo/run-demo",
        "share/doc/quillmark/guide.md", "share/doc/quillmark/functions.md"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  // GCC's AddressSanitizer records the source path of every instrumented global whatever the prefix maps
  // say; a release is never built with it, so a sanitizer build's package is only checked for its contents.
#ifndef QUILLMARK_SANITIZED_BUILD
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = FileText(entry.path());
    EXPECT_EQ(text.find(QUILLMARK_BUILD_DIR), std::string::npos) << entry.path() << " names the build tree";
    EXPECT_EQ(text.find(QUILLMARK_SOURCE_DIR), std::string::npos) << entry.path() << " names the source tree";
  }
#endif

  // The demo from the unpacked copy: its programs, its bundle, its emulator's companies.
  ProgramRun demo =
      RunProgram((root / "share/quillmark/demo/run-demo").string(), {"--work", (scratch / "demo").string()});
  EXPECT_EQ(demo.status, 0) << demo.err;
  EXPECT_NE(demo.out.find("KVTL_SLoadSessionInfo = \"0\""), std::string::npos) << demo.out;
  EXPECT_NE(demo.out.find("KVTL_SUploadAttachment = \"0\""), std::string::npos) << demo.out;
  EXPECT_TRUE(fs::is_regular_file(scratch / "demo/Logs/LogFile.txt"));
}

}  // namespace
