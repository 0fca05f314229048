// The media type of a file, from the extension of its name.
#include <cstring>

#include "platform/text/ascii.h"
#include "qbo/oauth2_wrapper.h"

namespace {

struct FileType {
  const char* extension;
  const char* mediaType;
};

// Extensions stand here in lower case and without the dot, because findFileType lowers the name
// and then compares exactly.
const FileType kFileTypes[] = {
    {"ai", "application/postscript"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"eps", "application/postscript"},
    {"gif", "image/gif"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpg"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"rtf", "text/rtf"},
    {"tif", "image/tiff"},
    {"txt", "text/plain"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
};

}  // namespace

// Takes what follows the last dot of the last path component and looks it up: "Scans/Bill.PDF"
// gives "application/pdf". An unknown or absent extension gives an empty string, which callers
// must handle.
std::string OAuth2Wrapper::findFileType(const std::string& fileName) {
  std::string name = ToLowerAscii(fileName);
  const size_t slash = name.find_last_of('/');
  // The folders go first, so that a dot in one of them is not taken for the extension:
  // "v1.pdf/readme" has none.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  const std::string extension = name.substr(dot + 1);
  for (const FileType& type : kFileTypes) {
    if (extension == type.extension) return type.mediaType;
  }
  return "";
}
