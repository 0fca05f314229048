// The service's fault bodies: ordinary validation faults, the 401 authentication envelope, XML faults.
#pragma once

#include <cstddef>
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
  bool report = false;  // a report, whose XML form has its own root element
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
// A text member `element` of `supplied` characters outside its bounds `min`..`max` (2050).
Fault string_length_fault(const std::string& element, size_t min, size_t max, size_t supplied);
Fault unsupported_operation_fault(const std::string& operation);
Fault unknown_resource_fault(const std::string& relative_path, const std::string& full_url);
Fault request_not_parsed_fault(const std::string& detail);
Fault business_validation_fault(const std::string& detail);
Fault query_parser_fault(const std::string& detail);
Fault query_validation_fault(const std::string& detail);
// A batch without items (no BatchItemRequest member, null or an empty array).
Fault empty_batch_fault();

// The service's lower-case envelope of refused tokens: one error of `code` and `type` under "fault", every
// other top-level member null or empty, `time_ms` in epoch milliseconds. An empty `detail` is written as
// null.
std::string lower_case_envelope(const std::string& message, const std::string& detail,
                                const std::string& code, const std::string& type, long long time_ms);
// HTTP 401 for a missing, unknown, malformed or expired token: type AUTHENTICATION, code 3200.
std::string authentication_envelope(const std::string& detail, long long time_ms);
// HTTP 403 for a live token of the other environment: type SERVICE, code 3100, "AuthorizationFailed".
std::string authorization_envelope(long long time_ms);
// The detail of a bearer token whose length no token of the service has.
extern const char kMalformedTokenDetail[];

// The XML answer of HTTP 401 for a refused token when XML is asked for. A non-empty `detail` ("Token
// expired: …") is written as the error's Detail.
std::string authentication_fault_xml(const std::string& time, const std::string& detail = "");
// The XML answer of HTTP 403 for a token of the other environment when XML is asked for.
std::string authorization_fault_xml(const std::string& time);
// HTTP 401 for a live token used on another company's path, always XML: an AuthenticationFault, code 100.
std::string other_company_fault_xml(const std::string& time);
// The XML answer of HTTP 429.
std::string throttle_xml(const std::string& time);

}  // namespace qbo_emulator
