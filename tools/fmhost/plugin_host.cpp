/*
 * Runs one plug-in library in-process: finds and opens it, sends it messages through a single
 * entry point, and records the functions and script steps it registers. Messages share one call
 * record, filled by the sender under the mutex and passed on by Dispatch; the plug-in calls back
 * into the static thunks, which edit the registration map. Once the entry point returns, the name
 * index is rebuilt if a thunk ran, and lookups read that index. Calls to registered functions
 * bypass the entry point and the mutex, and go straight to the stored function pointer. The order
 * is Open, Load, calls, Unload; destruction unloads if needed.
 */
#include "tools/fmhost/plugin_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace fmhost {
namespace {

// Fills `path` only on success; otherwise `error` tells a directory that can't be listed from one
// with the wrong number of libraries. Two .so files, for instance, give "2 libraries (*.so) in
// ..., expected one", since picking either would depend on directory order.
bool LibraryInBundle(const std::string& bundle, std::string* path, std::string* error) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(bundle) / "Contents" / "Linux";
  std::error_code ec;
  std::vector<fs::path> found;
  // The error_code overloads don't throw on a listing failure but end the loop, so `ec` has to be
  // tested afterwards to tell a failure from a finished listing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".so") found.push_back(it->path());
  }
  if (ec) {
    *error = "open bundle " + bundle + ": cannot list " + dir.string() + ": " + ec.message();
    return false;
  }
  if (found.size() != 1) {
    *error = "open bundle " + bundle + ": " + std::to_string(found.size()) + " libraries (*.so) in " +
             dir.string() + ", expected one";
    return false;
  }
  *path = found.front().string();
  return true;
}

}  // namespace

std::string CallResult::Text() const {
  return result.GetAsText().GetUTF8();
}

// The services and the record hold pointers to this object and its members, which is why the host
// must stay at one address. `context` is how the static thunks get back to their host.
PluginHost::PluginHost(std::string bundleDir) : bundle_(std::move(bundleDir)) {
  services_.context = this;
  services_.registerFunction = &RegisterFunctionThunk;
  services_.registerScriptStep = &RegisterScriptStepThunk;
  services_.unregisterFunction = &UnregisterFunctionThunk;
  services_.unregisterScriptStep = &UnregisterScriptStepThunk;
  record_.host = &services_;
  record_.bundlePath = bundle_.c_str();
}

// The plug-in must get its shutdown message while its code is still open. The index goes before
// the map because it points into the map's nodes.
PluginHost::~PluginHost() {
  if (loaded_) Unload();
  byName_.clear();
  functions_.clear();
  if (library_ != nullptr) dlclose(library_);
}

bool PluginHost::Open(std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  // Opening again is a successful no-op. `library_` and `entry_` are set together at the end, so a
  // failed attempt leaves both null and can be repeated.
  if (library_ != nullptr) return true;
  std::string path;
  if (!LibraryInBundle(bundle_, &path, error)) return false;
  // Like FileMaker, the host never unmaps a plug-in it has loaded: RTLD_NODELETE keeps the library (and the
  // libraries it pulled in) mapped after dlclose, so their thread-local storage outlives the handle.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    // dlerror clears its message when read and may answer null, so it is read once and kept.
    const char* reason = dlerror();
    *error = "dlopen " + path + ": " + (reason ? reason : "unknown error");
    return false;
  }
  void* entry = dlsym(library, "FMExternCallProc");
  if (entry == nullptr) {
    *error = "dlsym FMExternCallProc in " + path + ": not exported";
    dlclose(library);
    return false;
  }
  library_ = library;
  entry_ = reinterpret_cast<void (*)(fmx::CallRecord*)>(entry);
  return true;
}

// The map is walked in id order and emplace keeps the first entry of a name, so if ids 3 and 7 are
// both called "A", Find answers id 3.
void PluginHost::IndexNames() {
  namesChanged_ = false;
  byName_.clear();
  for (const auto& [id, registration] : functions_) byName_.emplace(registration.name, &registration);
  // Raised after the index is complete: the release pairs with the acquire in namesVersion(), so a
  // caller that sees the new number sees the new index too.
  namesVersion_.fetch_add(1, std::memory_order_release);
}

// Leaves `result` and the message's own fields to the caller, which must set them first. With no
// entry point nothing is sent and only entryError_ tells.
void PluginHost::Dispatch(fmx::uint8 code) {
  entryError_.clear();
  if (entry_ == nullptr) {
    entryError_ = "not open";
    return;
  }
  // The plug-in gets a writable pointer to the record, so the common fields are set afresh for
  // each message.
  record_.whichCall = code;
  record_.extnVersion = version_;
  record_.host = &services_;
  record_.bundlePath = bundle_.c_str();
  try {
    entry_(&record_);
  } catch (const std::exception& e) {
    entryError_ = std::string("exception escaped the entry point: ") + e.what();
  } catch (...) {
    entryError_ = "exception escaped the entry point";
  }
  // Outside the try block, so registrations made before an exception escaped are indexed as well.
  // Until this point Find doesn't know the names registered during the message.
  if (namesChanged_) IndexNames();
}

fmx::int64 PluginHost::Load(fmx::uint16 interfaceVersion) {
  std::lock_guard<std::recursive_mutex> lock(messageMutex_);
  if (entry_ == nullptr) return -1;
  version_ = interfaceVersion;
  // The record still holds the previous message's answer; without the reset, a plug-in that sets
  // nothing could seem to have loaded.
  record_.result = 0;
  Dispatch(fmx::kMsg_Init);
  // Only a positive answer counts as loaded, and the destructor sends shutdown only then.
  loaded_ = record_.result > 0;
  return record_.result;
}

// Registrations the plug-in doesn't withdraw during shutdown stay in the map and the index.
void PluginHost::Unload() {
  std::lock_guard<std::recursive_mutex> lock(messageMutex_);
  if (entry_ == nullptr) return;
  record_.result = 0;
  Dispatch(fmx::kMsg_Shutdown);
  loaded_ = false;
}

void PluginHost::SendMessage(fmx::uint8 code) {
  std::lock_guard<std::recursive_mutex> lock(messageMutex_);
  record_.result = 0;
  Dispatch(code);
}

void PluginHost::EndSession(fmx::uint64 sessionId) {
  std::lock_guard<std::recursive_mutex> lock(messageMutex_);
  record_.result = 0;
  record_.sessionId = sessionId;
  Dispatch(fmx::kMsg_SessionShutdown);
  // Cleared so that later messages don't carry the ended session's id.
  record_.sessionId = 0;
}

// With a bufferSize of 4, 20 units are allocated. If the plug-in writes 'H', 'i', 0, the buffer
// reads H, i, 0, marker: `written` is true, `text` is "Hi", and units 4 to 19 are still markers,
// so `overrun` is false.
StringAnswer PluginHost::GetString(fmx::uint32 id, fmx::uint32 bufferSize, fmx::uint32 language) {
  // Guard units after the buffer show a plug-in that writes past the size it was given.
  constexpr size_t kGuard = 16;
  std::lock_guard<std::recursive_mutex> lock(messageMutex_);
  std::vector<char16_t> buffer(static_cast<size_t>(bufferSize) + kGuard, kMarker);
  record_.stringId = id;
  record_.languageId = language;
  record_.bufferSize = bufferSize;
  record_.buffer = buffer.data();
  record_.result = 0;
  Dispatch(fmx::kMsg_GetString);
  // The buffer is local to this call while the plug-in may keep the record, so the pointer must
  // not outlive the message.
  record_.buffer = nullptr;
  record_.bufferSize = 0;

  StringAnswer answer;
  // Has to come before the resize, which drops the guard units.
  answer.overrun =
      std::any_of(buffer.begin() + bufferSize, buffer.end(), [](char16_t u) { return u != kMarker; });
  buffer.resize(bufferSize);
  // A lone zero unit counts as written, which sets an empty string apart from no answer.
  answer.written = std::any_of(buffer.begin(), buffer.end(), [](char16_t u) { return u != kMarker; });
  if (answer.written) {
    auto end = std::find_if(buffer.begin(), buffer.end(), [](char16_t u) { return u == 0 || u == kMarker; });
    answer.text.assign(buffer.begin(), end);
  }
  answer.buffer = std::move(buffer);
  return answer;
}

const Registration* PluginHost::Find(const std::string& name) const {
  auto known = byName_.find(name);
  return known == byName_.end() ? nullptr : known->second;
}

size_t PluginHost::scriptStepCount() const {
  return static_cast<size_t>(std::count_if(functions_.begin(), functions_.end(),
                                           [](const auto& entry) { return entry.second.hasScriptStep; }));
}

CallResult PluginHost::Call(const std::string& name, const std::vector<fmx::Data>& args,
                            CallOptions options) {
  fmx::DataVect vect;
  vect.Reserve(static_cast<fmx::uint32>(args.size()));
  for (const fmx::Data& arg : args) vect.PushBack(arg);
  return Deliver(name, Find(name), vect, options);
}

CallResult PluginHost::Call(const std::string& name, std::vector<fmx::Data>&& args, CallOptions options) {
  const fmx::DataVect vect(std::move(args));
  return Deliver(name, Find(name), vect, options);
}

CallResult PluginHost::Call(const std::string& name, const Registration* registration,
                            const fmx::DataVect& args, CallOptions options) {
  return Deliver(name, registration, args, options);
}

// Refusals return with `delivered` false and the function untouched. No lock is taken here, so
// calls from several threads can run side by side.
CallResult PluginHost::Deliver(const std::string& name, const Registration* registration,
                               const fmx::DataVect& vect, CallOptions options) {
  CallResult out;
  // An entry whose function was withdrawn but whose step remains is unknown as a function, yet can
  // still be called as a step.
  if (registration == nullptr || (registration->function == nullptr && !options.scriptStep)) {
    out.error = "unknown function " + name;
    return out;
  }
  fmx::ExtPluginType function = registration->function;
  if (options.scriptStep) {
    if (!registration->hasScriptStep || registration->scriptStepFunction == nullptr) {
      out.error = name + " has no script step";
      return out;
    }
    function = registration->scriptStepFunction;
  }
  // Signed, so that it compares properly with the signed bounds. With bounds 1 to 3, four
  // arguments are refused with "takes 1 to 3 arguments, not 4"; a negative maxArgs skips the upper
  // test. A script step is held to the bounds of its id's function.
  long count = static_cast<long>(vect.Size());
  if (options.enforceBounds &&
      (count < registration->minArgs || (registration->maxArgs >= 0 && count > registration->maxArgs))) {
    std::string bounds = registration->maxArgs < 0 ? "at least " + std::to_string(registration->minArgs)
                                                   : std::to_string(registration->minArgs) + " to " +
                                                         std::to_string(registration->maxArgs);
    out.error = name + " takes " + bounds + " arguments, not " + std::to_string(count) + ": not delivered";
    return out;
  }
  const fmx::ExprEnv env(options.sessionId, options.fileId);
  // Set before the call, so an escaped exception shows as delivered with an error, and `code`
  // keeps its 0.
  out.delivered = true;
  try {
    out.code = function(registration->id, env, vect, out.result);
  } catch (const std::exception& e) {
    out.error = name + ": exception escaped the function: " + e.what();
  } catch (...) {
    out.error = name + ": exception escaped the function";
  }
  return out;
}

fmx::errcode PluginHost::RegisterFunctionThunk(void* context, const fmx::QuadChar& pluginId,
                                               fmx::int16 functionId, const fmx::Text& name,
                                               const fmx::Text& prototype, const fmx::Text* description,
                                               fmx::int16 minArgs, fmx::int16 maxArgs, fmx::uint32 flags,
                                               fmx::ExtPluginType function) {
  auto* host = static_cast<PluginHost*>(context);
  host->namesChanged_ = true;
  ++host->registrationCalls_;
  // Creates the entry for a new id. For a known one the same node is reused, so pointers to it
  // stay valid but see the new values.
  Registration& r = host->functions_[functionId];
  // A repeated id replaces the function's registration; a script step registered under it stays.
  r.id = functionId;
  r.pluginId = pluginId;
  r.name = name.GetUTF8();
  r.prototype = prototype.GetUTF8();
  // Keeps a null description distinct from an empty one, as both are stored as empty text.
  r.hasDescription = description != nullptr;
  r.description = description ? description->GetUTF8() : std::string();
  r.minArgs = minArgs;
  r.maxArgs = maxArgs;
  r.flags = flags;
  r.function = function;
  return 0;
}

fmx::errcode PluginHost::RegisterScriptStepThunk(void* context, const fmx::QuadChar& pluginId,
                                                 fmx::int16 stepId, const fmx::Text& name,
                                                 const fmx::Text& definition, const fmx::Text& description,
                                                 fmx::uint32 flags, fmx::ExtPluginType function) {
  auto* host = static_cast<PluginHost*>(context);
  // Set even if the step is then refused; that costs just a rebuild of the index and a new version
  // number. The call count includes refusals too.
  host->namesChanged_ = true;
  ++host->registrationCalls_;
  // A lookup with find, since operator[] would leave an empty entry behind for a refused step.
  auto it = host->functions_.find(stepId);
  // FileMaker keeps steps apart from functions; this host keeps a step with the function of its id.
  if (it == host->functions_.end() || it->second.pluginId != pluginId) return -1;
  Registration& r = it->second;
  r.hasScriptStep = true;
  r.scriptStepName = name.GetUTF8();
  r.scriptStepDefinition = definition.GetUTF8();
  r.scriptStepDescription = description.GetUTF8();
  r.scriptStepFlags = flags;
  r.scriptStepFunction = function;
  return 0;
}

fmx::errcode PluginHost::UnregisterFunctionThunk(void* context, const fmx::QuadChar& pluginId,
                                                 fmx::int16 functionId) {
  auto* host = static_cast<PluginHost*>(context);
  host->namesChanged_ = true;
  auto it = host->functions_.find(functionId);
  if (it == host->functions_.end() || it->second.pluginId != pluginId) return -1;
  Registration& r = it->second;
  // A null function marks the entry as step-only; it is erased here only when no step needs it.
  r.function = nullptr;
  if (!r.hasScriptStep) host->functions_.erase(it);
  return 0;
}

// Mirrors the function's removal: whichever of the two goes last erases the entry. Withdrawing the
// same step twice answers -1 the second time.
fmx::errcode PluginHost::UnregisterScriptStepThunk(void* context, const fmx::QuadChar& pluginId,
                                                   fmx::int16 stepId) {
  auto* host = static_cast<PluginHost*>(context);
  host->namesChanged_ = true;
  auto it = host->functions_.find(stepId);
  if (it == host->functions_.end() || it->second.pluginId != pluginId || !it->second.hasScriptStep) return -1;
  Registration& r = it->second;
  r.hasScriptStep = false;
  r.scriptStepName.clear();
  r.scriptStepDefinition.clear();
  r.scriptStepDescription.clear();
  r.scriptStepFlags = 0;
  r.scriptStepFunction = nullptr;
  if (r.function == nullptr) host->functions_.erase(it);
  return 0;
}

}  // namespace fmhost
