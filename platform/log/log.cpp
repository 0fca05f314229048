#include "platform/log/log.h"

#include <utility>

#include "platform/log/log_line.h"

namespace qlog {
namespace {

// The call bound to this thread: a thread serves one call at a time. One object, so that reaching it costs
// one look-up of the thread's storage.
struct Binding {
  Log* log = nullptr;
  CallerLog* caller = nullptr;
};
thread_local Binding tBinding;

}  // namespace

void Log::Set(std::unique_ptr<PluginLogger> writer) {
  std::shared_ptr<PluginLogger> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(writer_);
    writer_ = std::move(writer);
    on_.store(writer_ != nullptr, std::memory_order_relaxed);
  }
  // Destroyed here unless another thread is writing through it: then by that thread, once it is done.
}

std::shared_ptr<PluginLogger> Log::writer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_;
}

CallerLog* Log::Bound() const {
  const Binding& binding = tBinding;
  return binding.log == this ? binding.caller : nullptr;
}

void Log::Write(std::initializer_list<std::string_view> prefix, std::string_view text, int64_t depthOffset) {
  if (CallerLog* caller = Bound()) {
    const std::string_view id = calls_.load(std::memory_order_relaxed) > 1 ? caller->id : std::string_view();
    AppendLine(&caller->pending, &caller->stamp, prefix, text, caller->depth + depthOffset, id);
    ++caller->pendingLines;
    return;
  }
  std::shared_ptr<PluginLogger> writer;
  LineBuffer line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writer = writer_;
    if (!writer) return;
    AppendLine(&line, &unbound_.stamp, prefix, text, unbound_.depth + depthOffset, "");
  }
  writer->Write(line.data(), line.size(), 1);
}

void Log::AddDepth(int64_t change) {
  if (CallerLog* caller = Bound()) {
    caller->depth += change;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  unbound_.depth += change;
}

void Log::Param(const std::string& name, const std::string& value) {
  if (!On()) return;
  Write({"PARAM: ", name, " VAL: "}, value, -1);
}

void Log::Enter(const char* name) {
  if (On()) Write({"FUNCTION ENTER: "}, name);
  AddDepth(1);
}

void Log::Exit(const char* name, bool entered) {
  if (entered) AddDepth(-1);
  if (On()) Write({"FUNCTION EXIT: "}, name);
}

void Log::Leave() {
  AddDepth(-1);
}

void Log::Flush() {
  if (CallerLog* caller = Bound()) Flush(*caller);
}

void Log::Flush(CallerLog& caller) {
  if (caller.pending.empty()) return;
  if (std::shared_ptr<PluginLogger> current = writer()) {
    current->Write(caller.pending.data(), caller.pending.size(), caller.pendingLines);
  }
  caller.pending.clear();
  caller.pendingLines = 0;
}

Log::Call::Call(Log& log, CallerLog& caller)
    : log_(log), caller_(caller), previousLog_(tBinding.log), previousCaller_(tBinding.caller) {
  tBinding = Binding{&log_, &caller_};
  log_.calls_.fetch_add(1, std::memory_order_relaxed);
}

Log::Call::~Call() {
  try {
    log_.Flush(caller_);
  } catch (...) {
    // Out of memory for the lines: they are lost, the call is not.
  }
  log_.calls_.fetch_sub(1, std::memory_order_relaxed);
  tBinding = Binding{previousLog_, previousCaller_};
}

}  // namespace qlog
