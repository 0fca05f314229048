// fmhost: plays FileMaker for a plug-in bundle and runs a script of calls against it.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bundle/program_bundle.h"
#include "platform/fmx/text.h"
#include "tools/fmhost/output_format.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/script_runner.h"
#include "tools/fmhost/values.h"

namespace {

// Also the exit status when a script or variable file cannot be read or the plug-in cannot be
// opened or loaded.
constexpr int kUsageError = 1;

const char kUsage[] =
    "usage: fmhost [--bundle DIR] [--version N] [--locale NAME] [--var NAME=VALUE]... "
    "[--var-file NAME=PATH]... [--no-bounds] [--json] [--list] [--parallel N] [SCRIPT | -]...\n"
    "  SCRIPT: one step a line in FileMaker's notation: a call such as KVTL_RqNew ( \"Query\" ; \"Customer\" "
    "),\n"
    "  $name = call, and the loop steps Loop, Exit Loop If [ A = B ] (or \xE2\x89\xA0, <>) and End Loop.\n"
    "  --parallel N: N copies of each SCRIPT at once, each its own FileMaker session on its own thread, "
    "with\n"
    "  $sessionNumber 1, 2, ... (the copies of the first script first); every line starts with the number.\n";

// The defaults are what a run without options uses. The second string of a varFiles pair is a
// path, which main() replaces by the file's content.
struct Arguments {
  std::string bundle;
  int version = 65;
  std::string locale;
  std::vector<std::pair<std::string, std::string>> vars, varFiles;
  bool noBounds = false, json = false, list = false;
  int parallel = 0;                  // 0: one script, run once in one session on this thread
  std::vector<std::string> scripts;  // none with list only; "-": standard input
};

// Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c". "a=" is accepted
// with an empty value; "=b" and a text without "=" are refused.
bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>* out) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {text.substr(0, eq), text.substr(eq + 1)};
  return true;
}

// False with an empty `error` means that help was asked for, which main() answers with status 0;
// each real mistake sets a message. Options and scripts may be mixed in any order, and a repeated
// single-value option keeps its last value.
bool ParseArguments(int argc, char** argv, Arguments* a, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances the loop's own index, so the value is not looked at again as an argument. It takes
    // whatever comes next, even a text that starts with a dash.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--bundle") {
      if (!value(&a->bundle)) return false;
    } else if (arg == "--version") {
      if (!value(&v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // `end` stops at the first character that is no digit, so "65x" is refused. Empty text needs
      // its own test, as `end` then points at the terminator as well. A number too large for long
      // comes back as the largest long and fails the range test. The upper bound keeps the later
      // cast to fmx::uint16 lossless.
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) {
        *error = "--version: not a number from 0 to 65535: " + v;
        return false;
      }
      a->version = static_cast<int>(n);
    } else if (arg == "--locale") {
      if (!value(&a->locale)) return false;
    } else if (arg == "--var" || arg == "--var-file") {
      std::pair<std::string, std::string> assignment;
      if (!value(&v)) return false;
      if (!SplitAssignment(v, &assignment)) {
        *error = arg + ": expected NAME=" + (arg == "--var" ? "VALUE" : "PATH") + ", got " + v;
        return false;
      }
      (arg == "--var" ? a->vars : a->varFiles).push_back(assignment);
    } else if (arg == "--no-bounds") {
      a->noBounds = true;
    } else if (arg == "--json") {
      a->json = true;
    } else if (arg == "--list") {
      a->list = true;
    } else if (arg == "--parallel") {
      if (!value(&v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // The lower bound is 1 because 0 in `parallel` stands for a run without this option.
      if (v.empty() || *end != '\0' || n < 1 || n > 1000) {
        *error = "--parallel: not a number from 1 to 1000: " + v;
        return false;
      }
      a->parallel = static_cast<int>(n);
    } else if (arg == "-h" || arg == "--help") {
      *error = "";
      return false;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      *error = "unknown option " + arg;
      return false;
    } else {
      // A lone "-" ends up here as well and is later read as standard input.
      a->scripts.push_back(arg);
    }
  }
  if (a->scripts.size() > 1 && a->parallel == 0) {
    *error = "more than one script: " + a->scripts[0] + " and " + a->scripts[1] + " (without --parallel)";
    return false;
  }
  // With --list alone there is nothing to run, so standard input is left unread. With --parallel a
  // script is needed even then: RunInParallel() takes the maximum of the statuses, which must not
  // be an empty list.
  if (a->scripts.empty() && (!a->list || a->parallel > 0)) a->scripts.push_back("-");
  return true;
}

// The text of a script: a file, or standard input for "-".
bool ReadScript(const std::string& name, std::string* text, std::string* error) {
  std::ostringstream content;
  if (name == "-") {
    // Streaming an empty input sets the fail bit of `content`; it is not tested, so an empty
    // script counts as read and gives empty text.
    content << std::cin.rdbuf();
  } else {
    std::ifstream file(name);
    if (!file) {
      *error = "cannot open script " + name;
      return false;
    }
    content << file.rdbuf();
  }
  *text = content.str();
  return true;
}

using Variables = std::vector<std::pair<std::string, fmx::Data>>;

// Runs `copies` of each script at once, each its own FileMaker session on its own thread; answers the worst
// exit status of the runs.
int RunInParallel(fmhost::PluginHost& host, const std::vector<std::string>& scripts, int copies,
                  const Variables& variables, fmhost::ScriptOptions base) {
  // Shared by all runners through the options. As a local it has to outlive the threads, which the
  // join below ensures.
  std::mutex outputMutex;
  base.outputMutex = &outputMutex;
  std::vector<std::thread> threads;
  // Sized before the first thread starts and never resized, so each thread can write its own
  // element without a lock.
  std::vector<int> statuses(scripts.size() * static_cast<size_t>(copies), 0);
  int number = 0;
  for (const std::string& text : scripts) {
    for (int copy = 0; copy < copies; ++copy) {
      // Numbers run on across scripts: with two scripts and three copies, the first gets 1 to 3
      // and the second 4 to 6.
      const int session = ++number;
      // `session` and `text` are copied, since the loop moves on while the thread runs. What is
      // captured by reference lives until after the join.
      threads.emplace_back([&, session, text] {
        fmhost::ScriptOptions options = base;
        options.sessionNumber = session;
        options.sessionId = static_cast<fmx::uint64>(session);
        fmhost::ScriptRunner runner(host, options);
        for (const auto& [name, value] : variables) runner.SetVariable(name, value);
        // Set after the variables from the command line, so the session's own number comes last if
        // one of them has the same name.
        runner.SetVariable("sessionNumber", fmhost::NumberValue(session));
        std::istringstream script(text);
        statuses[static_cast<size_t>(session - 1)] = runner.Run(script, std::cout, std::cerr);
        // Uses the id the runner was given, so that only this thread's session is ended while
        // others may still be running.
        host.EndSession(options.sessionId);
      });
    }
  }
  // Statuses are complete only after every join; the locals the threads refer to must not go away
  // earlier either.
  for (std::thread& thread : threads) thread.join();
  return *std::max_element(statuses.begin(), statuses.end());
}

}  // namespace

int main(int argc, char** argv) {
  // Result lines go through the stream's own buffer rather than a C stdio call per piece; nothing else in the
  // process writes to standard output.
  std::ios::sync_with_stdio(false);
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, &args, &error)) {
    if (!error.empty()) std::cerr << "fmhost: " << error << "\n";
    std::cerr << kUsage;
    return error.empty() ? 0 : kUsageError;
  }
  // The plug-in reads the system locale from the environment with its own copy of the value code (and
  // ICU), so the locale is set there before it is loaded.
  if (!args.locale.empty()) {
    // A name without a dot gets the UTF-8 encoding: "de_DE" becomes "de_DE.UTF-8", while
    // "de_DE.ISO8859-1" stays as it is.
    std::string value = args.locale.find('.') == std::string::npos ? args.locale + ".UTF-8" : args.locale;
    // LC_ALL outranks LANG and the other LC_ variables, and the last argument replaces a value
    // already in the environment.
    setenv("LC_ALL", value.c_str(), 1);
  }
  std::string bundle = args.bundle.empty() ? platform::BundleBesideProgram(argv[0]) : args.bundle;

  // Variables are read before the plug-in is loaded, so a missing file stops nothing half-done.
  Variables variables;
  // All --var values come before all --var-file values, whatever their order on the command line.
  for (const auto& [name, text] : args.vars) variables.emplace_back(name, fmhost::TextValue(text));
  for (const auto& [name, path] : args.varFiles) {
    std::vector<unsigned char> bytes;
    if (!fmhost::ReadFileBytes(path, &bytes, &error)) {
      std::cerr << "fmhost: --var-file " << name << ": " << error << "\n";
      return kUsageError;
    }
    variables.emplace_back(name, fmhost::TextValue(std::string(bytes.begin(), bytes.end())));
  }
  // Every script is read before the plug-in is loaded, for the same reason.
  std::vector<std::string> scripts;
  for (const std::string& name : args.scripts) {
    std::string text;
    if (!ReadScript(name, &text, &error)) {
      std::cerr << "fmhost: " << error << "\n";
      return kUsageError;
    }
    scripts.push_back(std::move(text));
  }

  fmhost::PluginHost host(bundle);
  if (!host.Open(&error)) {
    std::cerr << "fmhost: " << error << "\n";
    return kUsageError;
  }
  fmx::int64 answer = host.Load(static_cast<fmx::uint16>(args.version));
  // Only a message: whether the run goes on is decided by loaded() alone.
  if (!host.entryError().empty()) std::cerr << "fmhost: load: " << host.entryError() << "\n";
  if (!host.loaded()) {
    std::cerr << "fmhost: the plug-in refused interface version " << args.version << " (answer " << answer
              << ")\n";
    return kUsageError;
  }

  if (args.list) {
    for (const auto& [id, registration] : host.functions()) {
      std::cout << fmhost::RegistrationLine(registration, args.json) << "\n";
    }
    for (fmx::uint32 id : {128u, 129u, 131u}) {
      std::cout << fmhost::StringLine(id, host.GetString(id), args.json) << "\n";
    }
  }

  int status = 0;
  fmhost::ScriptOptions options;
  options.json = args.json;
  options.noBounds = args.noBounds;
  options.eachLine = isatty(STDOUT_FILENO) != 0;  // someone is watching: each line as it comes
  // Even --parallel 1 takes the threaded path and sets $sessionNumber; the plain path below does
  // neither.
  if (args.parallel > 0) {
    status = RunInParallel(host, scripts, args.parallel, variables, options);
  } else if (!scripts.empty()) {
    fmhost::ScriptRunner runner(host, options);
    for (const auto& [name, value] : variables) runner.SetVariable(name, value);
    std::istringstream script(scripts.front());
    status = runner.Run(script, std::cout, std::cerr);
    host.EndSession(options.sessionId);
  }
  // Comes after the sessions have ended and the threads are joined, so no script is still calling
  // into the plug-in.
  host.Unload();
  // An unload error is reported but leaves the exit status of the scripts unchanged.
  if (!host.entryError().empty()) std::cerr << "fmhost: unload: " << host.entryError() << "\n";
  std::cout.flush();
  return status;
}
