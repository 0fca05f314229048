/*
 * Answers the company API: it checks a request's token and rate, finds the company, and hands the
 * rest of the path to the code for queries, batches, reports, files, tax codes or entities.
 * handle_api_request holds the state's mutex throughout and runs these checks in a fixed order,
 * each able to end the request. The handlers build an ApiAnswer, and a write that carries a
 * requestid has its answer remembered before it is sent. Conversion to XML comes last, in
 * send_as_accepted, so what is remembered does not depend on the Accept header of the first
 * request.
 */
#include "tools/qbo-emulator/src/api_router.h"

#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/entity_ops.h"
#include "tools/qbo-emulator/src/invoice_pdf.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/query_exec.h"
#include "tools/qbo-emulator/src/text_util.h"
#include "tools/qbo-emulator/src/xml_request.h"
#include "tools/qbo-emulator/src/xml_writer.h"

namespace qbo_emulator {

namespace {

// Empty parts are dropped, so "invoice//7/" gives "invoice" and "7", and a path of slashes alone
// gives no parts.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // `start` may equal the size after a closing slash; the last part is then empty and the loop
  // ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool head_is_batch(const std::string& resource) {
  return ToLowerAscii(resource) == "batch";
}

// The 401 answer: the lower-case JSON envelope, or the XML authentication fault when XML is asked for.
ApiAnswer unauthorized(const std::string& detail, int64_t now_ms, const std::string& time, bool xml) {
  ApiAnswer answer;
  answer.status = 401;
  if (xml) {
    answer.body = authentication_fault_xml(time, detail);
    answer.content_type = "application/xml";
  } else {
    answer.body = authentication_envelope(detail, now_ms);
  }
  return answer;
}

// Sends `answer`, as XML when the request asks for XML.
void send_as_accepted(const httplib::Request& req, httplib::Response& res, ApiAnswer answer) {
  // Only JSON answers are converted; a PDF, for one, goes out as it is whatever the request
  // accepts.
  if (answer.content_type == "application/json" && accepts_xml(req.get_header_value("Accept"))) {
    JsonPtr json = parse_json(answer.body);
    // A body that does not parse as JSON is sent unchanged, still under its JSON content type.
    if (json) {
      answer.body = answer.report ? report_to_xml(json.get()) : answer_to_xml(json.get());
      answer.content_type = "application/xml";
    }
  }
  send_answer(res, std::move(answer));
}

// The one live record of an entity a company holds once (CompanyInfo, Preferences), or null.
const Record* the_only(const Company& company, const char* entity) {
  const Record* found = nullptr;
  if (const auto* table = company.table(entity)) {
    for (const auto& entry : *table) {
      // Deleted records stay in the table with a mark, so they have to be passed over here.
      if (!entry.second.deleted) found = &entry.second;
    }
  }
  return found;
}

std::string company_name(const Company& company) {
  const Record* info = the_only(company, "CompanyInfo");
  return info ? string_member(info->object.get(), "CompanyName") : "";
}

// The answer to a query text, or its fault.
ApiAnswer query_answer(EmulatorState& state, const Company& company, const std::string& text) {
  std::string time = state.clock.format(state.clock.now_ms(), true);
  ApiAnswer answer;
  // The answer is opened first and run_query adds its result to the same string, which saves a
  // copy of a large page. On a fault this half-built text is dropped and the fault gets an answer
  // of its own.
  answer.body = "{\"QueryResponse\":";
  Fault fault;
  if (!run_query(company, text, state.clock.zone(), &answer.body, &fault)) return fault_answer(fault, time);
  answer.body += ",\"time\":";
  answer.body += quote_json(time);
  answer.body += '}';
  return answer;
}

// Creates a TaxCode record from the request, along with a TaxRate record for each detail that
// names no TaxRateId. The answer repeats the request's details with the ids filled in. Both
// required members are checked before anything is stored, so a request refused for one of them
// leaves the company unchanged.
ApiAnswer tax_service(EmulatorState& state, Company& company, const httplib::Request& req) {
  std::string time = state.clock.format(state.clock.now_ms(), true);
  std::string parse_error;
  JsonPtr request = read_request_body(req.body, req.get_header_value("Content-Type"), &parse_error);
  if (!request) return fault_answer(request_not_parsed_fault(parse_error), time);
  std::string code_name = string_member(request.get(), "TaxCode");
  if (code_name.empty()) return fault_answer(required_param_fault("TaxCode"), time);
  const json_t* details = json_object_get(request.get(), "TaxRateDetails");
  if (!json_is_array(details) || json_array_size(details) == 0)
    return fault_answer(required_param_fault("TaxRateDetails"), time);
  int64_t now = state.clock.now_ms();
  std::string stamp = state.clock.format(now);
  JsonPtr answer_details(json_array());
  JsonPtr rate_refs(json_array());
  size_t index;
  json_t* detail;
  json_array_foreach(details, index, detail) {
    // Works on a copy, which becomes this detail's entry in the answer; the request itself stays
    // as it was read.
    JsonPtr out = deep_copy(detail);
    normalize_member_types(out.get());
    std::string rate_id = string_member(detail, "TaxRateId");
    // A detail with an id refers to that rate, and no new record is made for it.
    if (rate_id.empty()) {
      long long id = company.allocate_id();
      rate_id = std::to_string(id);
      // Stands in for a missing RateValue. The "O" in the format takes a reference of its own, so
      // `zero` and the copy's value are still released by their owners.
      JsonPtr zero(json_integer(0));
      json_t* rate_value = json_object_get(out.get(), "RateValue");
      JsonPtr rate(json_pack(
          "{s:s,s:s,s:b,s:O,s:s,s:s,s:{s:s,s:s}}", "Name", string_member(detail, "TaxRateName").c_str(), "Id",
          rate_id.c_str(), "Active", 1, "RateValue", rate_value ? rate_value : zero.get(), "SyncToken", "0",
          "domain", "QBO", "MetaData", "CreateTime", stamp.c_str(), "LastUpdatedTime", stamp.c_str()));
      if (rate) company.put("TaxRate", id, std::move(rate), now);
    }
    json_object_set_new(out.get(), "TaxRateId", json_string(rate_id.c_str()));
    // `out` keeps its own reference, so this append adds one, while the append below takes over
    // the only reference to a freshly packed object.
    json_array_append(answer_details.get(), out.get());
    json_array_append_new(rate_refs.get(), json_pack("{s:{s:s},s:s}", "TaxRateRef", "value", rate_id.c_str(),
                                                     "TaxTypeApplicable", "TaxOnAmount"));
  }
  long long code_id = company.allocate_id();
  // Points at each rate by id, whether new or named by the request, under SalesTaxRateList; the
  // purchase list is always empty. `rate_refs` is shared here, not copied.
  JsonPtr tax_code(json_pack("{s:s,s:s,s:b,s:b,s:b,s:{s:O},s:{s:[]},s:s,s:s,s:s,s:{s:s,s:s}}", "Name",
                             code_name.c_str(), "Description", code_name.c_str(), "Active", 1, "Taxable", 1,
                             "TaxGroup", 1, "SalesTaxRateList", "TaxRateDetail", rate_refs.get(),
                             "PurchaseTaxRateList", "TaxRateDetail", "domain", "QBO", "Id",
                             std::to_string(code_id).c_str(), "SyncToken", "0", "MetaData", "CreateTime",
                             stamp.c_str(), "LastUpdatedTime", stamp.c_str()));
  company.put("TaxCode", code_id, std::move(tax_code), now);
  JsonPtr service(json_pack("{s:s,s:s,s:O}", "TaxCode", code_name.c_str(), "TaxCodeId",
                            std::to_string(code_id).c_str(), "TaxRateDetails", answer_details.get()));
  ApiAnswer answer;
  answer.body = "{\"TaxService\":" + write_answer_json(service.get()) + ",\"time\":" + quote_json(time) + "}";
  return answer;
}

// Serves reads, saves, invoice PDFs and invoice sending for one entity type. `parts` must not be
// empty: its first part names the entity. A method and path that fit none of the forms get the
// unknown resource fault.
ApiAnswer entity_request(EmulatorState& state, Company& company, const httplib::Request& req,
                         const std::vector<std::string>& parts, const std::string& relative,
                         const std::string& full_url) {
  std::string time = state.clock.format(state.clock.now_ms(), true);
  const EntityInfo* info = find_entity(parts[0]);
  if (!info) return fault_answer(unknown_resource_fault(relative, full_url), time);
  std::string entity_text;
  Fault fault;
  if (req.method == "GET" && parts.size() == 2) {
    if (!read_entity(company, *info, parts[1], &entity_text, &fault)) return fault_answer(fault, time);
    return entity_answer(info->name, entity_text, time);
  }
  if (req.method == "GET" && parts.size() == 3 && ToLowerAscii(parts[2]) == "pdf" &&
      std::string(info->name) == "Invoice") {
    if (!read_entity(company, *info, parts[1], &entity_text, &fault)) return fault_answer(fault, time);
    // read_entity gives the record as text, while the PDF is drawn from a parsed object.
    JsonPtr invoice = parse_json(entity_text);
    ApiAnswer pdf;
    pdf.body = invoice_pdf(invoice.get(), company_name(company));
    pdf.content_type = "application/pdf";
    return pdf;
  }
  if (req.method == "POST" && parts.size() == 3 && parts[2] == "send" &&
      std::string(info->name) == "Invoice") {
    if (!send_invoice(company, parts[1], req.get_param_value("sendTo"), state.clock, &entity_text, &fault))
      return fault_answer(fault, time);
    return entity_answer(info->name, entity_text, time);
  }
  // What is left must be a POST to the bare entity name, so a GET of "invoice" without an id and a
  // POST to "invoice/7" both end here.
  if (req.method != "POST" || parts.size() != 1)
    return fault_answer(unknown_resource_fault(relative, full_url), time);
  std::string parse_error;
  JsonPtr body = read_request_body(req.body, req.get_header_value("Content-Type"), &parse_error);
  if (!body) return fault_answer(request_not_parsed_fault(parse_error), time);
  // Matched in any case; the fault for an unknown operation below quotes the request's own
  // spelling.
  std::string operation = ToLowerAscii(req.get_param_value("operation"));
  SaveOperation op;
  if (operation.empty()) {
    op = SaveOperation::kCreateOrUpdate;
  } else if (operation == "delete") {
    op = SaveOperation::kDelete;
  } else if (operation == "void") {
    if (!info->void_operation) return fault_answer(unsupported_operation_fault("void"), time);
    op = SaveOperation::kVoid;
  } else if (operation == "update") {
    // A second way to void, operation=update&include=void. An entity type allows it through
    // void_by_update, separately from void_operation for operation=void, so a type may accept one
    // and refuse the other.
    if (ToLowerAscii(req.get_param_value("include")) == "void") {
      if (!info->void_by_update)
        return fault_answer(unsupported_operation_fault("update&include=void"), time);
      op = SaveOperation::kVoid;
    } else {
      op = SaveOperation::kUpdate;
    }
  } else if (operation == "create") {
    op = SaveOperation::kCreate;
  } else {
    return fault_answer(unsupported_operation_fault(req.get_param_value("operation")), time);
  }
  if (!save_entity(company, *info, op, body.get(), state.clock, &entity_text, &fault))
    return fault_answer(fault, time);
  return entity_answer(info->name, entity_text, time);
}

}  // namespace

// `entity_text` is put in as it stands and must already be JSON; only `time` is quoted here. The
// result looks like {"Invoice":{...},"time":"..."}.
ApiAnswer entity_answer(const std::string& entity, const std::string& entity_text, const std::string& time) {
  ApiAnswer answer;
  answer.body = "{\"" + entity + "\":" + entity_text + ",\"time\":" + quote_json(time) + "}";
  return answer;
}

void handle_api_request(EmulatorState& state, const httplib::Request& req, httplib::Response& res,
                        const std::string& environment, const std::string& realm_id,
                        const std::string& resource) {
  // Held until the answer is sent, so requests run one at a time. The company, its records and the
  // remembered answers are used through plain pointers below, which stay good only because no
  // other request can change the state meanwhile.
  std::lock_guard<std::mutex> lock(state.mutex);
  // Read once, so that the token check, the throttle and the time in the answers given here agree.
  int64_t now = state.clock.now_ms();
  std::string authorization = req.get_header_value("Authorization");
  // The scheme is matched in any case and is 7 characters long with its space. Any other scheme
  // leaves the token empty, just as a missing header does.
  std::string token = starts_with(ToLowerAscii(authorization), "bearer ") ? authorization.substr(7) : "";
  while (!token.empty() && token.front() == ' ') token.erase(0, 1);
  std::string label;
  bool xml = accepts_xml(req.get_header_value("Accept"));
  AccessCheck check = state.tokens.check_access(token, environment, realm_id, now, &label);
  switch (check) {
    case AccessCheck::kMissing:
    case AccessCheck::kMalformed:
    case AccessCheck::kExpired: {
      std::string detail = check == AccessCheck::kMissing     ? ""
                           : check == AccessCheck::kMalformed ? std::string(kMalformedTokenDetail)
                                                              : "Token expired: " + label;
      send_answer(res, unauthorized(detail, now, state.clock.format(now, true), xml));
      res.set_header("WWW-Authenticate", "Bearer realm=\"Intuit\", error=\"invalid_token\"");
      return;
    }
    case AccessCheck::kWrongEnvironment:
      res.status = 403;
      if (xml) {
        res.set_content(authorization_fault_xml(state.clock.format(now, true)), "application/xml");
      } else {
        res.set_content(authorization_envelope(now), "application/json");
      }
      return;
    case AccessCheck::kWrongRealm:
      res.status = 401;
      // Sent as XML whatever the request accepts, unlike the two cases above; the throttle answer
      // below is the same.
      res.set_content(other_company_fault_xml(state.clock.format(now, true)), "application/xml");
      return;
    case AccessCheck::kValid:
      break;
  }
  int retry_after = 0;
  // Only a POST counts as a batch for the throttle. The check comes after the token's, so a
  // request with a refused token never reaches it, but before the company is looked up, so one for
  // an unknown company does.
  bool batch = head_is_batch(resource) && req.method == "POST";
  if (!state.throttle.admit(realm_id, batch, now, &retry_after)) {
    res.status = 429;
    res.set_content(throttle_xml(state.clock.format(now, true)), "application/xml");
    res.set_header("Retry-After", std::to_string(retry_after));
    return;
  }
  Company* company = state.store.find(environment, realm_id);
  std::string time = state.clock.format(now, true);
  // Rebuilt from the matched parts for the texts of faults, such as "/v3/company/123/invoice/7";
  // full_url puts the base URL and the environment before it.
  std::string relative = "/v3/company/" + realm_id + "/" + resource;
  std::string full_url = state.base_url + "/" + environment + relative;
  if (!company) {
    send_as_accepted(req, res, fault_answer(unknown_resource_fault(relative, full_url), time));
    return;
  }
  // A repeated requestid of a write gets the first answer again, and nothing changes twice.
  std::string request_id = req.method == "POST" ? req.get_param_value("requestid") : "";
  // A batch allows a shorter id than other writes. One that is too long is refused before the
  // lookup, so nothing runs and nothing is remembered for it.
  size_t id_limit = head_is_batch(resource) ? 36 : 50;
  if (request_id.size() > id_limit) {
    send_as_accepted(
        req, res,
        fault_answer(business_validation_fault("You cannot enter more than " + std::to_string(id_limit) +
                                               " characters in the request_id field"),
                     time));
    return;
  }
  // Joins the three names, as in "sandbox/123/abc", so the same id used for another company is
  // another write. For a GET or a write without an id the key is made but neither looked up nor
  // stored.
  std::string answered_key = AnsweredWrites::key(environment, realm_id, request_id);
  if (!request_id.empty()) {
    if (const ApiAnswer* first = state.answered_writes.find(answered_key)) {
      // The stored answer is copied and then converted for this request, so a repeat may ask for
      // XML where the first asked for JSON.
      send_as_accepted(req, res, *first);
      return;
    }
  }
  std::vector<std::string> parts = split_path(resource);
  std::string head = parts.empty() ? "" : ToLowerAscii(parts[0]);
  ApiAnswer answer;
  // The fixed names come before the entity branch, which takes the first part for an entity name.
  // A fixed name with the wrong method or number of parts, such as a GET of "batch", falls through
  // to that branch.
  if (head == "query" && parts.size() == 1) {
    // A POST carries the query text as its whole body, a GET in the "query" parameter.
    std::string text = req.method == "POST" ? req.body : req.get_param_value("query");
    answer = query_answer(state, *company, text);
  } else if (head == "batch" && parts.size() == 1 && req.method == "POST") {
    answer = handle_batch(state, *company, req.body, req.get_header_value("Content-Type"));
  } else if (head == "cdc" && parts.size() == 1 && req.method == "GET") {
    answer = handle_cdc(state, *company, req);
  } else if (head == "upload" && parts.size() == 1 && req.method == "POST") {
    answer = handle_upload(state, *company, req);
  } else if (head == "download" && parts.size() == 2) {
    answer = handle_download(state, *company, parts[1]);
  } else if ((head == "companyinfo" && parts.size() == 2 && req.method == "GET") ||
             (head == "preferences" && parts.size() == 1 && req.method == "GET")) {
    // A company holds one such record, so the id after "companyinfo" plays no part in finding it.
    const char* entity = head == "companyinfo" ? "CompanyInfo" : "Preferences";
    const Record* only = the_only(*company, entity);
    answer = only ? entity_answer(entity, only->text, time) : fault_answer(object_not_found_fault(), time);
  } else if (head == "reports" && parts.size() == 2 && req.method == "GET") {
    answer = handle_report(state, *company, parts[1], req, relative, full_url);
  } else if (head == "taxservice" && parts.size() == 2 && ToLowerAscii(parts[1]) == "taxcode" &&
             req.method == "POST") {
    answer = tax_service(state, *company, req);
  } else if (!parts.empty()) {
    answer = entity_request(state, *company, req, parts, relative, full_url);
  } else {
    // Reached when the resource is made of slashes alone and so has no parts.
    answer = fault_answer(unknown_resource_fault(relative, full_url), time);
  }
  refresh_download_links(state, *company, &answer);
  // Stored after the links are refreshed and before the answer is moved away below. Faults are
  // remembered too, so repeating a refused write under the same id gets the same fault without
  // another try.
  if (!request_id.empty()) state.answered_writes.remember(answered_key, answer);
  send_as_accepted(req, res, std::move(answer));
}

void register_api_routes(Routes& server, EmulatorState& state) {
  // The handler keeps a reference to `state`, which must therefore outlive the server's routes.
  auto handler = [&state](const httplib::Request& req, httplib::Response& res) {
    handle_api_request(state, req, res, req.matches[1], req.matches[2], req.matches[3]);
  };
  // "/sandbox/v3/company/123/invoice/7" matches as "sandbox", "123" and "invoice/7". The last
  // group takes the rest with its slashes, which split_path divides later.
  const char* pattern = R"(/(production|sandbox)/v3/company/([^/]+)/(.+))";
  server.Get(pattern, handler);
  server.Post(pattern, handler);
}

}  // namespace qbo_emulator
