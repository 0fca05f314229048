// The service's XML form of its JSON answers, and the choice between the two by the Accept header.
#pragma once

#include <jansson.h>

#include <string>

namespace qbo_emulator {

// True when an Accept header asks for XML before (or without) JSON.
bool accepts_xml(const std::string& accept);

// Writes an answer object ({"QueryResponse":…,"time":…}, {"Fault":…,"time":…}, …) as the service's XML: an
// IntuitResponse root in the v3 namespace with the answer's time as an attribute, each other member an
// element in document order, arrays as repeated elements, and the members the service's schema holds as
// attributes written so (startPosition, maxResults and totalCount of QueryResponse; type of Fault; code and
// element of Error; bId of batch items; domain, sparse and status of entities). A reference
// ({"value","name"}) becomes its value as text with the name as an attribute. Null members and empty arrays
// are left out; an empty string or object is an empty element. Numbers, money too, are written in their
// plain form ("100", "337.5"): the JSON answer's two decimals are not carried over.
std::string answer_to_xml(const json_t* answer);

}  // namespace qbo_emulator
