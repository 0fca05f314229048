#include "tools/fmhost/output_format.h"

#include <jansson.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/fmx/text.h"
#include "platform/text/utf8.h"
#include "tools/fmhost/values.h"

namespace fmhost {
namespace {

struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDeleter>;

json_t* JsonText(const std::string& bytes) {
  std::string valid = text::ToUtf8Text(bytes);  // Jansson refuses invalid UTF-8
  return json_stringn(valid.data(), valid.size());
}

std::string Dump(const JsonPtr& value) {
  char* text = json_dumps(value.get(), JSON_COMPACT | JSON_PRESERVE_ORDER);
  if (text == nullptr) return "{}";
  std::string out(text);
  free(text);
  return out;
}

// How a quoted text is written: the script's readable form, or a JSON string as Jansson writes it (no flags
// that change escaping).
enum class Quoting { kReadable, kJson };

// The escape of a byte that is not written as it is: '"', '\\' or a control character below 0x20. Both forms
// know the short escapes \" \\ \n \r \t; JSON also \b and \f and writes other control characters as \uXXXX,
// the readable form as \xXX.
void AppendEscape(std::string* out, unsigned char c, Quoting quoting) {
  bool json = quoting == Quoting::kJson;
  switch (c) {
    case '"':
      *out += "\\\"";
      return;
    case '\\':
      *out += "\\\\";
      return;
    case '\n':
      *out += "\\n";
      return;
    case '\r':
      *out += "\\r";
      return;
    case '\t':
      *out += "\\t";
      return;
    case '\b':
      if (json) {
        *out += "\\b";
        return;
      }
      break;
    case '\f':
      if (json) {
        *out += "\\f";
        return;
      }
      break;
    default:
      break;
  }
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, json ? "\\u%04X" : "\\x%02x", c);
  *out += buffer;
}

bool WrittenAsItIs(unsigned c) {
  return c >= 0x20 && c != '"' && c != '\\';
}

// `text` double-quoted on one line. REQUIRES: `text` is valid UTF-8.
void AppendQuoted(std::string* out, const std::string& text, Quoting quoting) {
  out->push_back('"');
  size_t plain = 0;  // the start of the run of bytes written as they are
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (WrittenAsItIs(c)) continue;
    out->append(text, plain, i - plain);
    plain = i + 1;
    AppendEscape(out, c, quoting);
  }
  out->append(text, plain, std::string::npos);
  out->push_back('"');
}

// Whether any of the four 16-bit units packed in `x` must be escaped or is not ASCII: one from 0x80 up, one
// below 0x20, '"' or '\\'. Exact for the four together; which one it is does not matter here.
bool AnySpecialUnit(uint64_t x) {
  constexpr uint64_t kOne = 0x0001000100010001u, kTop = 0x8000800080008000u;
  if ((x & 0xFF80FF80FF80FF80u) != 0) return true;
  // With every unit below 0x80 now, a unit below n borrows into its top bit, and only then (a borrow passed
  // on to the next unit can mark that one too, but only when some unit is below n anyway).
  auto anyBelow = [](uint64_t v, uint64_t n) { return ((v - kOne * n) & kTop) != 0; };
  auto anyEqual = [&](uint64_t c) {
    uint64_t v = x ^ (kOne * c);
    return ((v - kOne) & ~v & kTop) != 0;
  };
  return anyBelow(x, 0x20) || anyEqual('"') || anyEqual('\\');
}

bool AnySpecialUnit(const std::u16string& units) {
  size_t i = 0;
  for (; i + 4 <= units.size(); i += 4) {
    uint64_t x;
    std::memcpy(&x, units.data() + i, sizeof x);
    if (AnySpecialUnit(x)) return true;
  }
  for (; i < units.size(); ++i) {
    if (units[i] >= 0x80 || !WrittenAsItIs(units[i])) return true;
  }
  return false;
}

// A value's text double-quoted. Units that are all ASCII and need no escape (the usual case) are copied
// straight into `out`; otherwise the text goes through its UTF-8 form.
void AppendQuoted(std::string* out, const fmx::Text& text, Quoting quoting) {
  const std::u16string& units = text.units();
  if (AnySpecialUnit(units)) {
    AppendQuoted(out, text.GetUTF8(), quoting);
    return;
  }
  size_t at = out->size();
  out->resize(at + units.size() + 2);
  char* p = &(*out)[at];
  *p++ = '"';
  for (char16_t unit : units) *p++ = static_cast<char>(unit);
  *p = '"';
}

void AppendQuoted(std::string* out, const std::string& text) {
  AppendQuoted(out, text, Quoting::kReadable);
}

std::string Quoted(const std::string& text) {
  std::string out;
  AppendQuoted(&out, text::ToUtf8Text(text));
  return out;
}

void AppendNumber(std::string* out, long long n) {
  char buffer[24];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, n);
  out->append(buffer, r.ptr);
}

// A JSON string as Jansson writes it. REQUIRES: `text` is valid UTF-8.
void AppendJsonString(std::string* out, const std::string& text) {
  AppendQuoted(out, text, Quoting::kJson);
}

const char* TypeName(int nativeType) {
  switch (nativeType) {
    case fmx::Data::kDTText:
      return "text";
    case fmx::Data::kDTNumber:
    case fmx::Data::kDTBoolean:
      return "number";
    case fmx::Data::kDTDate:
      return "date";
    case fmx::Data::kDTTime:
      return "time";
    case fmx::Data::kDTTimeStamp:
      return "timestamp";
    case fmx::Data::kDTBinary:
      return "container";
    default:
      return "empty";
  }
}

const fmx::QuadChar kFileName("FNAM");

JsonPtr ContainerJson(const fmx::BinaryData& binary) {
  JsonPtr streams(json_object());
  for (fmx::int32 i = 0; i < binary.GetCount(); ++i) {
    const std::vector<unsigned char>& bytes = *binary.Stream(i);
    fmx::QuadChar type = binary.GetType(i);
    json_t* value =
        type == kFileName ? JsonText(std::string(bytes.begin(), bytes.end())) : JsonText(Base64(bytes));
    json_object_set_new(streams.get(), text::ToUtf8Text(type.str()).c_str(), value);
  }
  return streams;
}

std::string ContainerReadable(const fmx::BinaryData& binary) {
  std::string out = "container";
  for (fmx::int32 i = 0; i < binary.GetCount(); ++i) {
    const std::vector<unsigned char>& bytes = *binary.Stream(i);
    fmx::QuadChar type = binary.GetType(i);
    out += i == 0 ? " " : ", ";
    out += text::ToUtf8Text(type.str()) + " ";
    out += type == kFileName ? Quoted(std::string(bytes.begin(), bytes.end()))
                             : std::to_string(bytes.size()) + " bytes";
  }
  return out;
}

}  // namespace

std::string ResultLinePrefix(bool json, int session) {
  std::string out;
  if (json) {
    out += "{";
    if (session > 0) {
      out += "\"session\":";
      AppendNumber(&out, session);
      out += ",";
    }
    out += "\"line\":";
  } else {
    if (session > 0) {
      out += "[";
      AppendNumber(&out, session);
      out += "] ";
    }
    out += "line ";
  }
  return out;
}

std::string ResultLineLabel(const std::string& function, bool json) {
  std::string out;
  if (json) {
    out += ",\"function\":";
    AppendJsonString(&out, function);
  } else {
    out += ": ";
    out += function;
  }
  return out;
}

// The line of a text result that needs no escape (nearly every line of a script), written in one piece: its
// length counted first, then every part copied into place. False, with nothing written, for any other.
bool AppendPlainTextLine(std::string* out, const std::string& prefix, int line, const std::string& label,
                         const CallResult& result, bool json) {
  if (!result.delivered || !result.error.empty() || result.code != 0 ||
      result.result.GetNativeType() != fmx::Data::kDTText)
    return false;
  const std::u16string& units = result.result.GetAsText().units();
  if (AnySpecialUnit(units)) return false;
  char number[24];
  const std::to_chars_result digits = std::to_chars(number, number + sizeof number, line);
  const std::string_view between = json ? ",\"type\":\"text\",\"result\":\"" : " = \"";
  const std::string_view end = json ? "\"}\n" : "\"\n";
  const size_t at = out->size();
  out->resize(at + prefix.size() + static_cast<size_t>(digits.ptr - number) + label.size() + between.size() +
              units.size() + end.size());
  char* p = &(*out)[at];
  auto put = [&p](const char* bytes, size_t size) {
    std::memcpy(p, bytes, size);
    p += size;
  };
  put(prefix.data(), prefix.size());
  put(number, static_cast<size_t>(digits.ptr - number));
  put(label.data(), label.size());
  put(between.data(), between.size());
  for (char16_t unit : units) *p++ = static_cast<char>(unit);
  put(end.data(), end.size());
  return true;
}

void AppendResultLine(std::string* out, const std::string& prefix, int line, const std::string& label,
                      const CallResult& result, bool json) {
  if (AppendPlainTextLine(out, prefix, line, label, result, json)) return;
  bool failed = !result.delivered || !result.error.empty();
  int type = result.result.GetNativeType();
  *out += prefix;
  AppendNumber(out, line);
  *out += label;
  if (json) {
    if (failed) {
      *out += ",\"type\":\"error\",\"error\":";
      AppendJsonString(out, text::ToUtf8Text(result.error));
    } else {
      *out += ",\"type\":\"";
      *out += TypeName(type);
      *out += "\",\"result\":";
      if (type == fmx::Data::kDTBinary) {
        *out += Dump(ContainerJson(result.result.GetBinaryData()));
      } else {
        AppendQuoted(out, result.result.GetAsText(), Quoting::kJson);
      }
    }
    if (result.code != 0) {
      *out += ",\"code\":";
      AppendNumber(out, result.code);
    }
    *out += "}\n";
    return;
  }
  if (failed) {
    *out += ": error: ";
    *out += result.error;
  } else if (type == fmx::Data::kDTText) {
    *out += " = ";
    AppendQuoted(out, result.result.GetAsText(), Quoting::kReadable);
  } else if (type == fmx::Data::kDTBinary) {
    *out += " = ";
    *out += ContainerReadable(result.result.GetBinaryData());
  } else if (type == fmx::Data::kDTNumber || type == fmx::Data::kDTBoolean) {
    *out += " = ";
    *out += result.Text();
  } else {
    *out += " = ";
    *out += TypeName(type);
    *out += " ";
    AppendQuoted(out, result.result.GetAsText(), Quoting::kReadable);
  }
  if (result.code != 0) {
    *out += " (code ";
    AppendNumber(out, result.code);
    *out += ")";
  }
  *out += "\n";
}

std::string ResultLine(int line, const std::string& function, const CallResult& result, bool json) {
  std::string text;
  AppendResultLine(&text, ResultLinePrefix(json), line, ResultLineLabel(function, json), result, json);
  text.pop_back();  // the end of line
  return text;
}

std::string RegistrationLine(const Registration& r, bool json) {
  if (json) {
    JsonPtr object(json_object());
    json_object_set_new(object.get(), "id", json_integer(r.id));
    json_object_set_new(object.get(), "name", JsonText(r.name));
    json_object_set_new(object.get(), "prototype", JsonText(r.prototype));
    if (r.hasDescription) json_object_set_new(object.get(), "description", JsonText(r.description));
    json_object_set_new(object.get(), "minArgs", json_integer(r.minArgs));
    json_object_set_new(object.get(), "maxArgs", json_integer(r.maxArgs));
    json_object_set_new(object.get(), "flags", json_integer(r.flags));
    if (r.hasScriptStep) json_object_set_new(object.get(), "scriptStep", JsonText(r.scriptStepDefinition));
    return Dump(object);
  }
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%04X", static_cast<unsigned>(r.flags));
  std::string out = std::to_string(r.id) + " " + r.name + " [" + std::to_string(r.minArgs) + ".." +
                    std::to_string(r.maxArgs) + "] flags " + flags + (r.hasScriptStep ? " +step" : "") +
                    "\n  prototype: " + Quoted(r.prototype);
  if (r.hasDescription) out += "\n  description: " + Quoted(r.description);
  if (r.hasScriptStep) out += "\n  step: " + Quoted(r.scriptStepDefinition);
  return out;
}

std::string StringLine(fmx::uint32 id, const StringAnswer& answer, bool json) {
  fmx::Text text;
  text.AssignUnicode(answer.text);
  if (json) {
    JsonPtr object(json_object());
    json_object_set_new(object.get(), "string", json_integer(id));
    json_object_set_new(object.get(), "text", answer.written ? JsonText(text.GetUTF8()) : json_null());
    return Dump(object);
  }
  return "string " + std::to_string(id) + ": " +
         (answer.written ? Quoted(text.GetUTF8()) : "(nothing written)");
}

}  // namespace fmhost
