// Building FileMaker values as a script would pass them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fmx/data.h"

namespace fmhost {

fmx::Data TextValue(std::string_view utf8);  // system locale
fmx::Data NumberValue(double value);
fmx::Data DateValue(int month, int day, int year);
fmx::Data TimeValue(int hour, int minute, int second);
fmx::Data TimeStampValue(int month, int day, int year, int hour, int minute, int second);
// A container with a "FILE" stream of the file's bytes and an "FNAM" stream of its name.
bool FileContainer(const std::string& path, fmx::Data* out, std::string* error);
// A container holding only a "ZLIB" stream: the file's bytes gzip-compressed.
bool ZLibContainer(const std::string& path, fmx::Data* out, std::string* error);
std::string Base64(const std::vector<unsigned char>& bytes);

// The bytes of a file; false with a reason naming the path when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);
// gzip (RFC 1952) of the bytes.
bool Gzip(const std::vector<unsigned char>& bytes, std::vector<unsigned char>* out, std::string* error);

}  // namespace fmhost
