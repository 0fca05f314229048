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
// are left out; an empty string or object is an empty element. The elements of an entity and of the objects
// nested in it come in the schema's order (known_members.h), whatever the order of the JSON members. Money
// members are written as the JSON answer writes them, with two decimals ("80.00", and "0" for zero);
// every other number in its plain form ("337.5").
std::string answer_to_xml(const json_t* answer);

// Writes a report ({"Header","Columns","Rows"}) as the service's XML: a Report root in the v3 namespace, each
// member an element, and as attributes the value and id of each ColData and the type and group of each Row.
std::string report_to_xml(const json_t* report);

}  // namespace qbo_emulator
