// fmhost: plays FileMaker for a plug-in bundle and runs a script of calls against it.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/bundle/program_bundle.h"
#include "platform/fmx/text.h"
#include "tools/fmhost/output_format.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/script_runner.h"
#include "tools/fmhost/values.h"

namespace {

constexpr int kUsageError = 1;

const char kUsage[] =
    "usage: fmhost [--bundle DIR] [--version N] [--locale NAME] [--var NAME=VALUE]... "
    "[--var-file NAME=PATH]... [--no-bounds] [--json] [--list] [SCRIPT | -]\n"
    "  SCRIPT: one step a line in FileMaker's notation: a call such as KVTL_RqNew ( \"Query\" ; \"Customer\" "
    "),\n"
    "  $name = call, and the loop steps Loop, Exit Loop If [ A = B ] (or \xE2\x89\xA0, <>) and End Loop.\n";

struct Arguments {
  std::string bundle;
  int version = 65;
  std::string locale;
  std::vector<std::pair<std::string, std::string>> vars, varFiles;
  bool noBounds = false, json = false, list = false;
  std::string script;  // "" with list only: no script; "-": standard input
};

bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>* out) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {text.substr(0, eq), text.substr(eq + 1)};
  return true;
}

bool ParseArguments(int argc, char** argv, Arguments* a, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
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
    } else if (arg == "-h" || arg == "--help") {
      *error = "";
      return false;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      *error = "unknown option " + arg;
      return false;
    } else if (a->script.empty()) {
      a->script = arg;
    } else {
      *error = "more than one script: " + a->script + " and " + arg;
      return false;
    }
  }
  if (a->script.empty() && !a->list) a->script = "-";
  return true;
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
    std::string value = args.locale.find('.') == std::string::npos ? args.locale + ".UTF-8" : args.locale;
    setenv("LC_ALL", value.c_str(), 1);
  }
  std::string bundle = args.bundle.empty() ? platform::BundleBesideProgram(argv[0]) : args.bundle;

  // Variables are read before the plug-in is loaded, so a missing file stops nothing half-done.
  std::vector<std::pair<std::string, fmx::Data>> variables;
  for (const auto& [name, text] : args.vars) variables.emplace_back(name, fmhost::TextValue(text));
  for (const auto& [name, path] : args.varFiles) {
    std::vector<unsigned char> bytes;
    if (!fmhost::ReadFileBytes(path, &bytes, &error)) {
      std::cerr << "fmhost: --var-file " << name << ": " << error << "\n";
      return kUsageError;
    }
    variables.emplace_back(name, fmhost::TextValue(std::string(bytes.begin(), bytes.end())));
  }
  std::ifstream file;
  std::istream* script = &std::cin;
  if (!args.script.empty() && args.script != "-") {
    file.open(args.script);
    if (!file) {
      std::cerr << "fmhost: cannot open script " << args.script << "\n";
      return kUsageError;
    }
    script = &file;
  }

  fmhost::PluginHost host(bundle);
  if (!host.Open(&error)) {
    std::cerr << "fmhost: " << error << "\n";
    return kUsageError;
  }
  fmx::int64 answer = host.Load(static_cast<fmx::uint16>(args.version));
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
  if (!args.script.empty()) {
    fmhost::ScriptOptions options;
    options.json = args.json;
    options.noBounds = args.noBounds;
    options.eachLine = isatty(STDOUT_FILENO) != 0;  // someone is watching: each line as it comes
    fmhost::ScriptRunner runner(host, options);
    for (const auto& [name, value] : variables) runner.SetVariable(name, value);
    status = runner.Run(*script, std::cout, std::cerr);
  }
  host.Unload();
  if (!host.entryError().empty()) std::cerr << "fmhost: unload: " << host.entryError() << "\n";
  std::cout.flush();
  return status;
}
