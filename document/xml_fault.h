// Faults the service writes in XML (a throttled request, a system fault, a refused token) in the shape of
// its JSON faults, so that the error record and the response functions read them as they read a JSON fault.
#pragma once

#include <optional>
#include <string>

// {"Fault":{"Error":[{"Message":…,"Detail":…,"code":…,"element":…},…],"type":…}} made from the first Fault
// element of `text` (the root or a child of the root, as under IntuitResponse), its attributes read as the
// members the JSON fault carries; nothing when `text` is not readable XML holding one. Never throws.
std::optional<std::string> XmlFaultAsJson(const std::string& text);

// `text` itself, or for an XML fault its JSON form: the text a fault answer is read from.
std::string FaultInJson(const std::string& text);
