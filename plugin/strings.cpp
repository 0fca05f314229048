/*
 * Looks up numbered strings in the plug-in bundle's table. Do_GetString loads through
 * Sub_OSXLoadString into a fixed buffer and can cut a prototype down to its bare name. Both depend
 * on FileMaker's call block for the bundle path, so they find nothing before that is set.
 */
#include "plugin/strings.h"

#include <string>

#include "platform/bundle/bundle.h"
#include "plugin/globals.h"

fmx::uint32 Sub_OSXLoadString(fmx::uint32 id, char16_t* buffer, fmx::uint32 size) {
  if (buffer == nullptr || size < 2) return 0;
  if (gFMX_ExternCallPtr == nullptr || gFMX_ExternCallPtr->bundlePath == nullptr) return 0;
  std::string key = "KVTL " + std::to_string(id);
  platform::Bundle bundle(gFMX_ExternCallPtr->bundlePath);
  std::string found = bundle.LocalizedString("KVTLStringsServer", key, key);
  // The key doubles as the fallback value, so getting it back means that the string is missing.
  if (found == key) return 0;
  fmx::Text text;
  text.AssignUTF8(found);
  fmx::uint32 length = text.GetSize();
  if (length >= size - 1) return 0;  // never cut short: it must fit with its terminator
  text.GetUnicode(buffer, 0, length);
  buffer[length] = 0;
  return length;
}

void Do_GetString(fmx::uint32 id, fmx::Text& text, bool nameOnly) {
  // With this buffer the longest string accepted is 1022 units; a longer one gives empty text.
  char16_t buffer[1024];
  fmx::uint32 length = Sub_OSXLoadString(id, buffer, 1024);
  text.AssignUnicode(buffer, length);
  if (nameOnly) {
    std::u16string units = text.units();
    size_t paren = units.find(u'(');
    if (paren != std::u16string::npos) units.erase(paren);
    text.AssignUnicode(units);
  }
}
