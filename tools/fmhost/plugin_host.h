// Plays FileMaker for one plug-in bundle: loads its library, sends it the entry-point messages, keeps the
// registrations it makes and delivers calls to the registered functions.
//
// Threads: as FileMaker Server does, the host may deliver calls of different sessions from different
// threads at once. Entry-point messages (Load, Unload, SendMessage, GetString, EndSession) are delivered one
// at a time, from any thread; those that change the registrations (load and unload) must not overlap a
// Call, the others may.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fmx/call_record.h"
#include "platform/fmx/data.h"
#include "platform/fmx/types.h"

namespace fmhost {

struct Registration {
  fmx::int16 id = 0;
  std::string name, prototype, description;
  bool hasDescription = false;
  fmx::int16 minArgs = 0, maxArgs = 0;  // maxArgs -1: no upper bound
  fmx::uint32 flags = 0;
  fmx::ExtPluginType function = nullptr;
  bool hasScriptStep = false;
  std::string scriptStepName, scriptStepDefinition, scriptStepDescription;
  fmx::uint32 scriptStepFlags = 0;
  fmx::ExtPluginType scriptStepFunction = nullptr;
  fmx::QuadChar pluginId;
};

struct CallOptions {
  bool scriptStep = false;
  bool enforceBounds = true;
  // The FileMaker session and file the call runs in (ExprEnv::SessionID and FileID).
  fmx::uint64 sessionId = 1;
  fmx::uint64 fileId = 1;
};

struct CallResult {
  bool delivered =
      false;              // false: not called (unknown name, no script step, count outside registered bounds)
  std::string error;      // why it was not delivered, or that an exception escaped the function
  fmx::errcode code = 0;  // what the function returned
  fmx::Data result;
  std::string Text() const;  // result.GetAsText() as UTF-8
};

struct StringAnswer {
  bool written = false;          // some unit of the buffer changed
  std::u16string text;           // the units before the first zero unit (or the marker, or the buffer's end)
  std::vector<char16_t> buffer;  // the whole buffer of bufferSize units after the call
  bool overrun = false;          // the plug-in wrote past bufferSize units
};

class PluginHost {
 public:
  // The unit a get-string buffer is filled with before the call.
  static constexpr char16_t kMarker = 0xFFFF;

  explicit PluginHost(std::string bundleDir);  // the .fmplugin folder
  ~PluginHost();                               // sends unload if loaded, then dlcloses
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // dlopens the one *.so in <bundle>/Contents/Linux/ and finds FMExternCallProc.
  bool Open(std::string* error);
  // Message 0 with the interface version; answers the record's result field (-1 when not open).
  fmx::int64 Load(fmx::uint16 interfaceVersion);
  void Unload();                      // message 4
  void SendMessage(fmx::uint8 code);  // any other message (idle and the like)
  // Message 9: the session `sessionId` has ended.
  void EndSession(fmx::uint64 sessionId);
  // Message 7; the buffer is pre-filled with kMarker so that "nothing written" is visible.
  StringAnswer GetString(fmx::uint32 id, fmx::uint32 bufferSize = 1024, fmx::uint32 language = 0);

  // Live registrations by id. A script step is kept with the function of its id (a step registered before
  // its function is refused with -1); while only the step of an id is registered, its function is null.
  const std::map<fmx::int16, Registration>& functions() const { return functions_; }
  const Registration* Find(const std::string& name) const;
  size_t scriptStepCount() const;
  size_t registrationCalls() const { return registrationCalls_; }  // every register call, repeats included
  CallResult Call(const std::string& name, const std::vector<fmx::Data>& args, CallOptions options = {});
  // The same, handing the values over instead of copying them.
  CallResult Call(const std::string& name, std::vector<fmx::Data>&& args, CallOptions options = {});
  // The same with what Find answered for `name` (null for none), and the arguments as FileMaker hands them
  // over (neither copied nor taken). REQUIRES: namesVersion() is what it was when Find answered.
  CallResult Call(const std::string& name, const Registration* registration, const fmx::DataVect& args,
                  CallOptions options = {});
  // Changes whenever the registrations change (inside an entry-point message), so that a caller can keep
  // what Find answered for as long as it stays the same.
  size_t namesVersion() const { return namesVersion_.load(std::memory_order_acquire); }

  const std::string& bundlePath() const { return bundle_; }
  bool loaded() const { return loaded_; }
  // What escaped the entry point on the last message, or "" (the host catches it).
  const std::string& entryError() const { return entryError_; }

 private:
  static fmx::errcode RegisterFunctionThunk(void* context, const fmx::QuadChar& pluginId,
                                            fmx::int16 functionId, const fmx::Text& name,
                                            const fmx::Text& prototype, const fmx::Text* description,
                                            fmx::int16 minArgs, fmx::int16 maxArgs, fmx::uint32 flags,
                                            fmx::ExtPluginType function);
  static fmx::errcode RegisterScriptStepThunk(void* context, const fmx::QuadChar& pluginId, fmx::int16 stepId,
                                              const fmx::Text& name, const fmx::Text& definition,
                                              const fmx::Text& description, fmx::uint32 flags,
                                              fmx::ExtPluginType function);
  static fmx::errcode UnregisterFunctionThunk(void* context, const fmx::QuadChar& pluginId,
                                              fmx::int16 functionId);
  static fmx::errcode UnregisterScriptStepThunk(void* context, const fmx::QuadChar& pluginId,
                                                fmx::int16 stepId);

  // REQUIRES: messageMutex_ held.
  void Dispatch(fmx::uint8 code);
  CallResult Deliver(const std::string& name, const Registration* registration, const fmx::DataVect& args,
                     CallOptions options);
  // Registrations change only inside an entry-point message; the name index is rebuilt after each one, so
  // that Find reads it without writing.
  void IndexNames();

  std::string bundle_;
  void* library_ = nullptr;
  void (*entry_)(fmx::CallRecord*) = nullptr;
  fmx::HostServices services_{};
  // The plug-in keeps a pointer to the record between calls, so it lives as long as the host.
  fmx::CallRecord record_{};
  fmx::uint16 version_ = 0;
  bool loaded_ = false;
  std::map<fmx::int16, Registration> functions_;
  // Entry-point messages one at a time; the record is shared by all of them.
  std::recursive_mutex messageMutex_;
  // Every registration by name (map nodes stay put until erased), as of the end of the last message.
  std::unordered_map<std::string, const Registration*> byName_;
  bool namesChanged_ = false;  // a registration changed during the message being delivered
  std::atomic<size_t> namesVersion_{0};
  size_t registrationCalls_ = 0;
  std::string entryError_;
};

}  // namespace fmhost
