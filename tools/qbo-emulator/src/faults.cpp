/*
 * Builds the error answers in three forms: a JSON Fault object, a JSON envelope with lower-case
 * names, and XML. The small factory functions only fill in a Fault value with its message, detail,
 * code and element; fault_object turns such a value into JSON, and fault_answer wraps that with a
 * time and a status. The authentication, authorization and throttling texts bypass Fault and are
 * written out directly. The exact wording, spacing and member order are part of the output that
 * clients see.
 */
#include "tools/qbo-emulator/src/faults.h"

#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

// Gives the bare object without the surrounding "Fault" member, which fault_answer adds.
std::string fault_object(const Fault& fault) {
  std::string out = "{\"Error\":[{\"Message\":" + quote_json(fault.message) +
                    ",\"Detail\":" + quote_json(fault.detail) + ",\"code\":" + quote_json(fault.code);
  // The flag decides, not the text: a fault with an empty element and the flag set is written with
  // "element":"", and one without the flag has no such member.
  if (fault.has_element) out += ",\"element\":" + quote_json(fault.element);
  out += "}],\"type\":" + quote_json(fault.type) + "}";
  return out;
}

// Every Fault answered this way has status 400, a missing object included; the code in the body
// tells them apart.
ApiAnswer fault_answer(const Fault& fault, const std::string& time) {
  ApiAnswer answer;
  answer.status = 400;
  answer.body = "{\"Fault\":" + fault_object(fault) + ",\"time\":" + quote_json(time) + "}";
  return answer;
}

Fault object_not_found_fault() {
  return {"Object Not Found",
          "Object Not Found : Something you're trying to use has been made inactive. Check the fields with "
          "accounts, customers, items, vendors or employees.",
          "610", "", true};
}

// Used when the SyncToken sent differs from the stored one. The text is fixed and does not depend
// on the record or on who changed it.
Fault stale_object_fault() {
  return {
      "Stale Object Error",
      "Stale Object Error : You and Christian Pelczarski were working on this at the same time. Christian "
      "Pelczarski finished before you did, so your work was not saved.",
      "5010", "", true};
}

// The trailing ": null" is literal text.
Fault duplicate_name_fault() {
  return {"Duplicate Name Exists Error", "The name supplied already exists. : null", "6240", "", false};
}

// The supplied text follows the colon directly, so "abc" ends the detail with "Supplied
// value:abc".
Fault invalid_id_fault(const std::string& supplied) {
  return {"Invalid ID", "Id should be a valid number. Supplied value:" + supplied, "2030", "Id", true};
}

// `element` appears both in the detail and as the fault's element: "Id" gives "Required parameter
// Id is missing in the request".
Fault required_param_fault(const std::string& element) {
  return {"Required param missing, need to supply the required value for the API",
          "Required parameter " + element + " is missing in the request", "2020", element, true};
}

// A limit of 1 to 21 with 30 characters supplied reads "Min:1 Max:21 supplied length:30".
Fault string_length_fault(const std::string& element, size_t min, size_t max, size_t supplied) {
  return {"String length is either shorter or longer than the field allows",
          "String length specified does not match the supported length. Min:" + std::to_string(min) +
              " Max:" + std::to_string(max) + " supplied length:" + std::to_string(supplied),
          "2050", element, true};
}

Fault unsupported_operation_fault(const std::string& operation) {
  return {"Unsupported Operation", "Operation " + operation + " is not supported.", "500", "", false};
}

// Shares its message and code with unsupported_operation_fault, so only the detail distinguishes
// an unknown path from a refused operation.
Fault unknown_resource_fault(const std::string& relative_path, const std::string& full_url) {
  return {"Unsupported Operation",
          "Operation Could not find resource for relative : " + relative_path + " of full path: " + full_url +
              " is not supported.",
          "500", "", false};
}

// `detail` lands between "Property Name:" and "specified is unsupported or invalid", so it has to
// read as part of that sentence.
Fault request_not_parsed_fault(const std::string& detail) {
  return {"Request has invalid or unsupported property",
          "Property Name:" + detail + " specified is unsupported or invalid", "2010", "", false};
}

Fault business_validation_fault(const std::string& detail) {
  return {"A business validation error has occurred while processing your request",
          "Business Validation Error: " + detail, "6000", "", true};
}

// Query faults come in two codes: 4000 here for parsing and 4001 below for validation.
Fault query_parser_fault(const std::string& detail) {
  return {"Error parsing query", "QueryParserError: " + detail, "4000", "", false};
}

Fault query_validation_fault(const std::string& detail) {
  return {"Invalid query", "QueryValidationError: " + detail, "4001", "", false};
}

Fault empty_batch_fault() {
  return {"MalformedRequest", "Batch Request is Empty", "400", "", false};
}

const char kMalformedTokenDetail[] = "Malformed bearer token: too short or too long";

// Members without a value are written as null or as empty arrays rather than left out. An empty
// `detail` becomes null, and the time is a bare number of milliseconds, whereas fault_answer
// writes its time as a string.
std::string lower_case_envelope(const std::string& message, const std::string& detail,
                                const std::string& code, const std::string& type, long long time_ms) {
  return "{\"warnings\":null,\"intuitObject\":null,\"fault\":{\"error\":[{\"message\":" +
         quote_json(message) + ",\"detail\":" + (detail.empty() ? std::string("null") : quote_json(detail)) +
         ",\"code\":" + quote_json(code) + ",\"element\":null}],\"type\":" + quote_json(type) +
         "},\"report\":null,\"queryResponse\":null,\"batchItemResponse\":[],\"attachableResponse\":[],"
         "\"syncErrorResponse\":null,\"requestId\":null,\"time\":" +
         std::to_string(time_ms) + ",\"status\":null,\"cdcresponse\":[]}";
}

std::string authentication_envelope(const std::string& detail, long long time_ms) {
  return lower_case_envelope("message=AuthenticationFailed; errorCode=003200; statusCode=401", detail, "3200",
                             "AUTHENTICATION", time_ms);
}

// Passes no detail, so the envelope carries "detail":null.
std::string authorization_envelope(long long time_ms) {
  return lower_case_envelope("message=AuthorizationFailed; errorCode=003100; statusCode=403", "", "3100",
                             "SERVICE", time_ms);
}

namespace {

// An empty `detail` leaves out the Detail element altogether, where the JSON envelope would write
// null.
std::string xml_fault(const std::string& time, const std::string& type, const std::string& code,
                      const std::string& message, const std::string& detail) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<IntuitResponse "
         "xmlns=\"http://schema.intuit.com/finance/v3\" time=\"" +
         time + "\"><Fault type=\"" + type + "\"><Error code=\"" + code + "\"><Message>" + message +
         "</Message>" + (detail.empty() ? std::string() : "<Detail>" + detail + "</Detail>") +
         "</Error></Fault></IntuitResponse>";
}

}  // namespace

std::string authentication_fault_xml(const std::string& time, const std::string& detail) {
  return xml_fault(time, "AUTHENTICATION", "3200",
                   "message=AuthenticationFailed; errorCode=003200; statusCode=401", detail);
}

std::string authorization_fault_xml(const std::string& time) {
  return xml_fault(time, "SERVICE", "3100", "message=AuthorizationFailed; errorCode=003100; statusCode=403",
                   "");
}

// Differs from authentication_fault_xml in type, code and message. The 401 is only part of the
// text; the function returns a body and sets no status.
std::string other_company_fault_xml(const std::string& time) {
  return xml_fault(time, "AuthenticationFault", "100", "General Authentication Error",
                   "AuthenticationErrorGeneral: SRV-110-Authentication Failure , statusCode: 401");
}

// Written out in full because its layout differs from xml_fault: it is indented, has the time
// attribute before xmlns and ends with a newline.
std::string throttle_xml(const std::string& time) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<IntuitResponse time=\"" + time +
         "\" xmlns=\"http://schema.intuit.com/finance/v3\">\n  <Fault type=\"SERVICE\">\n    <Error "
         "code=\"3001\">\n"
         "      <Message>message=ThrottleExceeded; errorCode=003001; statusCode=429</Message>\n"
         "      <Detail>The request limit was reached.  Try again later</Detail>\n    </Error>\n  </Fault>\n"
         "</IntuitResponse>\n";
}

}  // namespace qbo_emulator
