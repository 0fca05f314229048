// Process-wide state of the loaded plug-in: the controller, its environment and its log.
//
// FileMaker Server calls external functions from many threads at once, while load, unload and the
// session-end message come through the entry point one at a time. Every external function holds a
// PluginCall for the length of its call; load and unload wait until no call holds one, so that the
// controller is never made or freed under a running call.
#pragma once

#include <pthread.h>

#include <optional>

#include "platform/fmx/call_record.h"
#include "platform/log/log.h"
#include "session/qo_funcs.h"

// The path of Signbird inside the bundle, found at load (empty while it is missing); the controller's
// environment carries it to the sign-in client.
extern char helperAppPath[512];

// The session controller, created on load and released on unload. Read only under a PluginCall.
extern QOFuncs* qoFuncs;

// The log of the plug-in's environment: every line of the plug-in goes here, and KVTL_LogSet switches its
// writer. Off until logging is turned on; turned off at unload.
qlog::Log& PluginLog();

// The plug-in's hold on its own loaded state: shared by the calls, exclusive for load and unload. A waiting
// load or unload goes first, so that calls that keep coming cannot hold it off for ever.
class LoadedLock {
 public:
  LoadedLock();
  ~LoadedLock();
  LoadedLock(const LoadedLock&) = delete;
  LoadedLock& operator=(const LoadedLock&) = delete;

  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// One external function's hold on the plug-in: the controller stays loaded, and the calling FileMaker
// session's state is the one every operation of the call works on (its log lines are kept with it).
class PluginCall {
 public:
  explicit PluginCall(const fmx::ExprEnv& env);
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

  // Null when the plug-in is not loaded.
  QOFuncs* controller() const { return controller_; }

 private:
  QOFuncs* controller_ = nullptr;
  std::optional<QOFuncs::Caller> caller_;
};

void PluginInit();
void PluginShutdown();
void ExtractApp();
// FileMaker's message that a session has ended.
void PluginSessionEnded(fmx::uint64 sessionId);
