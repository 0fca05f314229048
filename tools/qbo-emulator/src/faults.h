// The service's fault bodies: ordinary validation faults, the 401 authentication envelope, XML faults.
#pragma once

#include <string>

namespace qbo_emulator {

// One error of a ValidationFault. `element` is written only when `has_element` is set, as the service
// omits it for some faults.
struct Fault {
  std::string message;
  std::string detail;
  std::string code;
  std::string element;
  bool has_element = true;
  std::string type = "ValidationFault";
};

// An HTTP answer before it is written to the wire.
struct ApiAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// The object `{"Error":[…],"type":…}` that stands under "Fault".
std::string fault_object(const Fault& fault);
// `{"Fault":…,"time":…}` with HTTP 400.
ApiAnswer fault_answer(const Fault& fault, const std::string& time);

Fault object_not_found_fault();
Fault stale_object_fault();
Fault duplicate_name_fault();
Fault invalid_id_fault(const std::string& supplied);
Fault required_param_fault(const std::string& element);
Fault unsupported_operation_fault(const std::string& operation);
Fault unknown_resource_fault(const std::string& relative_path, const std::string& full_url);
Fault request_not_parsed_fault(const std::string& detail);
Fault invalid_reference_fault(const std::string& entity, const std::string& id);
Fault business_validation_fault(const std::string& detail);
Fault query_parser_fault(const std::string& detail);
Fault query_validation_fault(const std::string& detail);
// A batch without items (no BatchItemRequest member, null or an empty array).
Fault empty_batch_fault();

// The lower-case envelope of HTTP 401; an empty `detail` is written as null. `time_ms` in epoch milliseconds.
std::string authentication_envelope(const std::string& detail, long long time_ms);
// HTTP 403 for a token of the other environment: the ordinary envelope, type AUTHENTICATION, code 3100.
ApiAnswer authorization_failed_answer(const std::string& time);
// The XML answer of HTTP 401: for a token of another company, or for any refused token when XML is asked
// for. A non-empty `detail` ("Token expired: …") is written as the error's Detail.
std::string authentication_fault_xml(const std::string& time, const std::string& detail = "");
// The XML answer of HTTP 429.
std::string throttle_xml(const std::string& time);

}  // namespace qbo_emulator
