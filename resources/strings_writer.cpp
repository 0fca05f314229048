// quillmark-strings OUTPUT: writes the bundle's string table KVTLStringsServer.strings, FileMaker's texts of
// the plug-in: its own strings, then each external function's prototype under its id and its description
// under id + 200, from the rows of plugin/function_table.h.
#include <fstream>
#include <iostream>
#include <string>

#include "plugin/function_table.h"

namespace {

const char kHeader[] =
    "/* Texts FileMaker shows for the plug-in: prototypes under the function ids, descriptions under id + "
    "200,\n"
    "   and the plug-in's name (128), its description (129) and its options (131). */\n";

// FileMaker's own string requests.
struct PluginString {
  int id;
  const char* text;
};
const PluginString kPluginStrings[] = {
    {128, "Quillmark Server"},
    {129, "Quillmark Server 3.0.1.3 connects a FileMaker solution to a QuickBooks Online company."},
    {131, "KVTL1nnnnnn"},
};

// `text` inside the quotation marks of a strings file (platform/bundle/strings_file.h reads it back).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string Line(int id, const std::string& text) {
  return Quoted("KVTL " + std::to_string(id)) + " = " + Quoted(text) + ";\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quillmark-strings OUTPUT\n";
    return 2;
  }
  std::string text = kHeader;
  for (const PluginString& s : kPluginStrings) text += Line(s.id, s.text);
  for (const ExternalFunction& f : ExternalFunctions()) text += Line(f.id, f.Prototype());
  for (const ExternalFunction& f : ExternalFunctions()) text += Line(f.id + 200, f.description);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "quillmark-strings: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
