// The log a part of the plug-in writes through, and the one-line helpers every part logs with.
// The controller and the API client reach their log through their environment; the plug-in's process has
// one, switched on and off by KVTL_LogSet. Each helper writes only while logging is on (a writer is set).
//
// Threads: every member may be called from any thread at once, Set included. The lines of a call bound
// with Log::Call are kept with the caller (a FileMaker session) and reach the file in one write when the
// call returns or when Flush is called, which the client does before it waits on the network; lines of no
// bound call are written at once. While calls of more than one caller are in progress, each line carries
// the caller's short id after the time stamp.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log/log_line.h"
#include "platform/log/plugin_logger.h"

namespace qlog {

// What the log keeps of one caller between calls: its call depth and its short id. Owned by the caller's
// state; used by one call at a time.
struct CallerLog {
  int64_t depth = 0;
  std::string id;
  // Lines of the call in progress not yet written, and how many.
  LineBuffer pending;
  size_t pendingLines = 0;
  Stamp stamp;
};

class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Replaces the current writer; the one before, if any, is destroyed once no thread writes through it any
  // more (it writes its SESSION ENDED line). Null turns logging off.
  void Set(std::unique_ptr<PluginLogger> writer);
  // The current writer, shared for as long as the caller holds it; null while logging is off.
  std::shared_ptr<PluginLogger> writer() const;

  bool On() const { return on_.load(std::memory_order_relaxed); }
  void Line(const char* text) {
    if (On()) Write({}, text);
  }
  void Line(const std::string& text) {
    if (On()) Write({}, text);
  }
  void Param(const std::string& name, const std::string& value);
  void Returning(const char* text) {
    if (On()) Write({"Returning "}, text);
  }
  void Returning(const std::string& text) {
    if (On()) Write({"Returning "}, text);
  }
  // "FUNCTION ENTER: name", then one level deeper.
  void Enter(const char* name);
  // One level back when `entered` (the ENTER line raised the depth), then "FUNCTION EXIT: name".
  void Exit(const char* name, bool entered);
  // One level back, writing nothing: a scope left without its EXIT line.
  void Leave();
  // Writes the calling thread's kept lines of this log now.
  void Flush();

  // Binds `caller` to the calling thread for the length of one call of that caller: its lines are kept and
  // written when the call ends (or at Flush). `log` and `caller` must outlive the binding; one binding a
  // thread at a time.
  class Call {
   public:
    Call(Log& log, CallerLog& caller);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Log& log_;
    CallerLog& caller_;
    Log* previousLog_;
    CallerLog* previousCaller_;
  };

 private:
  void Write(std::initializer_list<std::string_view> prefix, std::string_view text, int64_t depthOffset = 0);
  void AddDepth(int64_t change);
  // The caller bound to this thread for this log, or null.
  CallerLog* Bound() const;
  void Flush(CallerLog& caller);

  mutable std::mutex mutex_;
  std::shared_ptr<PluginLogger> writer_;  // guarded by mutex_
  std::atomic<bool> on_{false};
  std::atomic<int> calls_{0};  // bound calls in progress
  CallerLog unbound_;          // the depth of lines of no bound call; guarded by mutex_
};

// The ENTER line of a function now and its EXIT line when the scope ends, on every return path. The exit
// line is left out when the scope ends because an exception unwinds through it (the frame that catches
// the exception writes its own lines), and where a path deliberately writes none it says so with NoExit;
// either way the depth comes back to where it was, so that the lines after it stand where they belong.
// Each line is written only while logging is on at that moment. The scope is the only writer of these
// lines. `log` must outlive the scope.
class Scope {
 public:
  Scope(Log& log, const char* name)
      : log_(log), exitName_(name), exceptionsAtEntry_(std::uncaught_exceptions()), entered_(log.On()) {
    if (entered_) log_.Enter(name);
  }
  ~Scope() {
    // Nothing to write and no depth to restore: the unwinding need not be asked about.
    if (done_ || (!entered_ && !log_.On())) return;
    if (std::uncaught_exceptions() == exceptionsAtEntry_) {
      WriteExit();
    } else {
      LeaveQuietly();
    }
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // This path ends without an exit line.
  void NoExit() {
    if (!done_) LeaveQuietly();
    done_ = true;
  }
  // The exit line of this path names `exitName` instead of the enter line's name.
  void RenameExit(const char* exitName) { exitName_ = exitName; }
  // Writes the exit line now, for a path that logs on (in the caller's name) before it returns.
  void ExitNow() {
    if (done_) return;
    done_ = true;
    WriteExit();
  }

 private:
  void WriteExit() { log_.Exit(exitName_, entered_); }
  void LeaveQuietly() {
    if (entered_) log_.Leave();
  }

  Log& log_;
  const char* exitName_;
  int exceptionsAtEntry_;
  bool entered_;  // whether the ENTER line raised the depth
  bool done_ = false;
};

}  // namespace qlog
