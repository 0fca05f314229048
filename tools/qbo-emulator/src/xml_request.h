// Request bodies sent as XML (Content-Type application/xml or text/xml), read into the JSON form the
// handlers take, as the service reads them into the same schema classes.
#pragma once

#include <string>

#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

// True when a Content-Type value names XML.
bool is_xml_content_type(const std::string& content_type);

// Reads an XML document into the JSON object of its root element, whose name goes to `*root_name`:
// attributes (xmlns aside) become members; an element holding only text becomes a string, or, when its
// name ends in "Ref" or it is a CustomerMemo, a reference {"value": text, "name": …} with its attributes;
// an empty element becomes {} when its member holds an object (known_members.h) and "" otherwise; repeated
// elements, and those the schema holds as lists (Line, LinkedTxn, CustomField, AttachableRef,
// BatchItemRequest, TaxLine, TaxRateDetail, TaxRateDetails, NameValue), become arrays. Strings stay strings:
// the deserializer makes numbers and booleans of them as it does for JSON. Null with a reason for text that
// is not XML or nests deeper than 64 elements.
JsonPtr read_xml_body(const std::string& xml, std::string* root_name, std::string* error);

// The object a request body holds: read as XML (the root element's object) when `content_type` names XML,
// else as JSON. Null with a reason when it is unreadable or holds no object.
JsonPtr read_request_body(const std::string& body, const std::string& content_type, std::string* error);

}  // namespace qbo_emulator
