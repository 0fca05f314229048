// quillmark-docgen: writes the function reference from what the plug-in registers when FileMaker loads it.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "plugin/function_table.h"
#include "tools/docgen/reference_writer.h"
#include "tools/fmhost/plugin_host.h"

namespace {

const char kUsage[] = "usage: quillmark-docgen BUNDLE OUTPUT\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return 2;
  }
  fmhost::PluginHost host(argv[1]);
  std::string error;
  if (!host.Open(&error)) {
    std::cerr << "quillmark-docgen: " << error << "\n";
    return 1;
  }
  // The plug-in greets the console while it loads; that is no part of the build's output.
  std::fflush(stderr);
  int console = dup(2);
  FILE* quiet = std::fopen("/dev/null", "w");
  if (quiet != nullptr) dup2(fileno(quiet), 2);
  host.Load(65);
  if (console >= 0) {
    dup2(console, 2);
    close(console);
  }
  if (quiet != nullptr) std::fclose(quiet);
  if (!host.loaded()) {
    std::cerr << "quillmark-docgen: the plug-in did not load " << host.entryError() << "\n";
    return 1;
  }
  std::string text;
  bool written = docgen::WriteReference(host.functions(), ExternalFunctions(), &text, &error);
  host.Unload();
  if (!written) {
    std::cerr << "quillmark-docgen: " << error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "quillmark-docgen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
