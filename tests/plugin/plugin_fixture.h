// Loads the built plug-in bundle through the host emulator, as FileMaker would, with the log in a
// private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/values.h"

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = tempDir_ + "/Logs/LogFile.txt";
    setenv("QUILLMARK_logPath", logPath_.c_str(), 1);
  }

  void TearDown() override {
    host_.reset();
    unsetenv("QUILLMARK_logPath");
  }

  // Opens the bundle and sends load with the interface version; answers the load result.
  fmx::int64 LoadPlugin(fmx::uint16 version = 65) {
    host_ = std::make_unique<fmhost::PluginHost>(QUILLMARK_BUNDLE_DIR);
    std::string error;
    EXPECT_TRUE(host_->Open(&error)) << error;
    return host_->Load(version);
  }

  fmhost::PluginHost& host() { return *host_; }

  // Calls a function by name with text arguments; answers its text result.
  std::string Call(const std::string& name, const std::vector<std::string>& textArgs = {},
                   fmhost::CallOptions options = {}) {
    std::vector<fmx::Data> args;
    for (const std::string& a : textArgs) args.push_back(fmhost::TextValue(a));
    return CallData(name, args, options);
  }
  std::string CallData(const std::string& name, const std::vector<fmx::Data>& args,
                       fmhost::CallOptions options = {}) {
    fmhost::CallResult r = host_->Call(name, args, options);
    EXPECT_TRUE(r.delivered) << name << ": " << r.error;
    return r.Text();
  }
  std::string Status() { return Call("KVTL_SGetStatus"); }

  std::string ReadLog() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log's lines with the time stamp removed (each starts with the tabs).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadLog());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line.size() >= 17 ? line.substr(17) : line);
    return lines;
  }

  ScratchDir scratch_{"quillmark-plugin"};  // the test's folder, removed with the fixture
  std::string tempDir_ = scratch_.path();
  std::string logPath_;
  std::unique_ptr<fmhost::PluginHost> host_;
};
