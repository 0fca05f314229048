// The common frame of the external functions: count check, ENTER, the body (arguments, PARAM lines, the
// operation), the outcome line, EXIT, the result. Nothing thrown inside crosses into FileMaker.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/fmx/data.h"
#include "platform/fmx/expr_env.h"

struct Outcome {
  Outcome() = default;
  Outcome(std::string resultText, std::string logLine)
      : result(std::move(resultText)), logText_(std::move(logLine)) {}

  std::string result;  // the text handed to FileMaker
  bool logOutcome = true;
  // When set, the result is this number instead of the text (the count function only).
  bool isNumber = false;
  fmx::int64 number = 0;
  // When set, the result is this container instead of the text (downloads to a container).
  std::optional<fmx::BinaryData> container;

  // What is written after "Returning ": the result itself unless another text was given.
  const std::string& LogText() const { return logIsResult_ ? result : logText_; }
  void SetLogText(std::string text) {
    logText_ = std::move(text);
    logIsResult_ = false;
  }

 private:
  friend Outcome Succeeded(std::string text);
  std::string logText_;
  bool logIsResult_ = false;
};

// A call's body, referred to for the length of the call. Unlike std::function it never allocates, which
// matters on the field-reading path where the body is called tens of thousands of times a page.
// REQUIRES: the body outlives every call through the reference; a lambda written among the frame's
// arguments does, since it lives until the frame returns.
class BodyRef {
 public:
  template <typename F>
  BodyRef(const F& body)
      : object_(&body), call_([](const void* f) { return (*static_cast<const F*>(f))(); }) {}
  Outcome operator()() const { return call_(object_); }

 private:
  const void* object_;
  Outcome (*call_)(const void*);
};

Outcome Succeeded(std::string text);         // "0" or a value, logged as it is
Outcome Failed(const std::string& logText);  // "!!ERROR!!", with the failure line
Outcome Either(bool ok, const std::string& okText, const std::string& failLog);

// The framed call of external function `function`: the argument count is checked against the bounds of its
// row in plugin/function_table.h, the ENTER and EXIT lines carry the row's log name, and the body runs on
// the state of the FileMaker session `env` names (see PluginCall). The two differ only in the error record.
//
// Leaves the record as the operation leaves it, so that it still tells of an earlier failure after a call
// that does not touch it.
fmx::errcode FramedKeepingErrorRecord(fmx::ExtPluginType function, const fmx::ExprEnv& env,
                                      const fmx::DataVect& args, fmx::Data& result, BodyRef body) noexcept;
// Clears the record first, so that a success leaves "Success" there.
fmx::errcode FramedClearingErrorRecord(fmx::ExtPluginType function, const fmx::ExprEnv& env,
                                       const fmx::DataVect& args, fmx::Data& result, BodyRef body) noexcept;

// Reads argument `position` (empty text when absent) and writes its PARAM line.
std::string ParamArgument(const fmx::DataVect& args, fmx::uint32 position, const char* parameterName);
