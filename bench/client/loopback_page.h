// The recorded 1,000-customer page answered from memory by a loopback server inside the benchmark, and the
// plug-in loaded through the host with a session for that server, so that a figure holds the plug-in's and
// the host's work and neither the service's network nor an emulator's.
#pragma once

#include <httplib.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tools/fmhost/plugin_host.h"

class LoopbackPage {
 public:
  LoopbackPage() = default;
  // Unloads the plug-in, stops the server and removes the temporary folder.
  ~LoopbackPage();
  LoopbackPage(const LoopbackPage&) = delete;
  LoopbackPage& operator=(const LoopbackPage&) = delete;

  // Starts the server, points the plug-in's settings at it (QUILLMARK_ variables of this process, which a
  // child process inherits; answers uncompressed), loads the plug-in and the session into FileMaker session
  // 1. False with the reason.
  bool Start(std::string* error);

  fmhost::PluginHost& host() { return *host_; }
  int port() const { return port_; }
  // A temporary folder of the run, with the plug-in's log path in it.
  const std::string& dir() const { return dir_; }
  // The session info string loaded into session 1 (for a script to load it again).
  const std::string& sessionInfo() const { return sessionInfo_; }

  // One call of session 1 with text arguments, its result as text. The harness's own work per call is kept
  // small (no vector of strings, no name built per call) so that the figure is the plug-in's and the host's.
  std::string Call(const std::string& name, std::initializer_list<std::string_view> args = {});
  // The same with argument values made by the caller, as FileMaker holds a script's literal arguments: made
  // once and handed to every call (fmhost does the same).
  std::string Call(const std::string& name, const fmx::DataVect& args);

 private:
  std::string page_, companyInfo_;
  httplib::Server server_;
  std::thread serving_;
  int port_ = 0;
  std::string dir_, sessionInfo_;
  std::unique_ptr<fmhost::PluginHost> host_;
  fmx::DataVect arguments_;  // Call's
};

// The page queried, executed and walked through the host library, ten fields read from every record, as a
// FileMaker script reads it. The records walked, or -1 with the status of the failed call in `error`.
long long ExecuteAndWalkPage(LoopbackPage& page, std::string* error);
