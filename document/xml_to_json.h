#pragma once

#include <string>

// Converts an XML text to compact JSON text: an object with one member per top-level element, elements as
// objects ("@name" attribute members, "#text" text members, repeated names merged into arrays), text-only
// elements as strings, empty elements as null. Every leaf is a string or null. An empty text gives "{}".
//
// Throws (std::exception) when the text is not readable XML, holds a zero byte or invalid UTF-8, or nests
// elements more than 1,000 levels deep.
std::string xml2json(const std::string& xml);
