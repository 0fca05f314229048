#pragma once

#include <string>

// The XML conversion before its scan and tree building were made fast, kept to compare results with.
namespace reference_xml {

// As xml2json.
std::string Xml2Json(const std::string& xml);

// Whether the screen before parsing (zero bytes, UTF-8, nesting) refuses `text`.
bool ScreenRefuses(const std::string& text);

}  // namespace reference_xml
