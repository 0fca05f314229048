// Test control under /_emulator/: settings, tokens, faults, statistics, the request record, reset and seed.
#include "tools/qbo-emulator/src/customer_generator.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/state.h"

namespace qbo_emulator {

namespace {

// Returns void so that a handler can answer and leave in one statement, `return bad_request(...)`.
void bad_request(httplib::Response& res, const std::string& message) {
  res.status = 400;
  res.set_content("{\"error\":" + quote_json(message) + "}", "application/json");
}

// Returns the parsed object, or null after the 400 has already been written to `res`; callers then
// just return.
JsonPtr body_object(const httplib::Request& req, httplib::Response& res) {
  std::string error;
  // An empty body counts as {}, so a request without one is judged by the handler's own checks on
  // members rather than refused as bad JSON.
  JsonPtr body = parse_json(req.body.empty() ? "{}" : req.body, &error);
  if (!json_is_object(body.get())) {
    bad_request(res, body ? "the body must be a JSON object" : error);
    return nullptr;
  }
  return body;
}

std::string config_json(const EmulatorState& state) {
  const std::string& b = state.base_url;
  // The format holds one s:s for each name and URL, so adding a pair means extending both. The
  // temporary strings live until the full expression ends, by which time json_pack has copied
  // them.
  JsonPtr doc(json_pack("{s:s,s:s,s:s,s:s,s:s,s:s,s:s,s:s,s:s,s:s}", "QUILLMARK_productionBaseURL",
                        (b + "/production").c_str(), "QUILLMARK_sandboxBaseURL", (b + "/sandbox").c_str(),
                        "QUILLMARK_tokenEndpointURL", (b + "/oauth2/v1/tokens/bearer").c_str(),
                        "QUILLMARK_discoveryURL", (b + "/.well-known/openid_configuration/").c_str(),
                        "QUILLMARK_sandboxDiscoveryURL",
                        (b + "/.well-known/openid_sandbox_configuration/").c_str(), "QUILLMARK_migrateURL",
                        (b + "/v2/oauth2/tokens/migrate").c_str(), "QUILLMARK_sandboxMigrateURL",
                        (b + "/v2/oauth2/tokens/migrate").c_str(), "QUILLMARK_clientLookupURL",
                        (b + "/authorize/quillmark/oauthLookup.php").c_str(), "QUILLMARK_redirectPageURL",
                        (b + "/authorize/quillmark").c_str(), "QUILLMARK_authorizationPageURL",
                        (b + "/connect/oauth2").c_str()));
  return dump_json(doc.get());
}

void issue_tokens(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  JsonPtr body = body_object(req, res);
  if (!body) return;
  std::string environment = string_member(body.get(), "environment");
  if (environment != "sandbox" && environment != "production")
    return bad_request(res, "environment must be sandbox or production");
  // Held until the answer is built: `company` points into the store, which a reset reloads under
  // the same mutex.
  std::lock_guard<std::mutex> lock(state.mutex);
  std::string realm = string_member(body.get(), "realmId");
  // Without a realmId the tokens are for the first company of the environment.
  Company* company = realm.empty() ? state.store.first(environment) : state.store.find(environment, realm);
  if (!company) return bad_request(res, "no such company in " + environment);
  const json_t* expires = json_object_get(body.get(), "expiresIn");
  // expiresIn replaces only the access token's lifetime, for instance to get one that soon
  // expires; the refresh token takes the configured lifetime.
  long long expires_in =
      json_is_integer(expires) ? json_integer_value(expires) : state.config.access_token_seconds;
  TokenSet set = state.tokens.issue(environment, company->realm_id(), expires_in,
                                    state.config.refresh_token_seconds, state.clock.now_ms());
  JsonPtr out(json_pack("{s:s,s:s,s:s,s:s,s:s,s:I,s:I,s:I}", "environment", environment.c_str(), "realmId",
                        set.realm_id.c_str(), "access_token", set.access_token.c_str(), "refresh_token",
                        set.refresh_token.c_str(), "token_type", "bearer", "expires_in",
                        static_cast<json_int_t>(set.expires_in), "x_refresh_token_expires_in",
                        static_cast<json_int_t>(set.refresh_expires_in), "expires_on",
                        static_cast<json_int_t>(set.expires_on_ms / 1000)));
  res.set_content(dump_json(out.get()), "application/json");
}

// Builds one fault from the request and adds it only after the checks have passed, so a refused
// body leaves the fault list unchanged.
void add_fault(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  JsonPtr body = body_object(req, res);
  if (!body) return;
  const json_t* b = body.get();
  InjectedFault fault;
  const json_t* count = json_object_get(b, "count");
  // A missing count, or one that is not an integer, means a single use.
  fault.count = json_is_integer(count) ? json_integer_value(count) : 1;
  // The first kind that matches wins, in the order drop, throttle, status, delaySeconds:
  // {"drop":true,"status":500} drops the connection and ignores the status. drop and throttle must
  // be the JSON value true, not 1 or "true".
  if (json_is_true(json_object_get(b, "drop"))) {
    fault.kind = InjectedFault::Kind::kDrop;
    fault.after_handling = json_is_true(json_object_get(b, "afterHandling"));
  } else if (json_is_true(json_object_get(b, "throttle"))) {
    fault.kind = InjectedFault::Kind::kThrottle;
  } else if (json_is_integer(json_object_get(b, "status"))) {
    fault.kind = InjectedFault::Kind::kAnswer;
    fault.status = static_cast<int>(json_integer_value(json_object_get(b, "status")));
    fault.body = string_member(b, "body");
    std::string type = string_member(b, "contentType");
    // An empty type is not copied, so the fault keeps its own default content type.
    if (!type.empty()) fault.content_type = type;
    if (fault.status < 100 || fault.status > 599) return bad_request(res, "status must be 100 to 599");
  } else if (json_is_number(json_object_get(b, "delaySeconds"))) {
    fault.kind = InjectedFault::Kind::kDelay;
    fault.delay_seconds = json_number_value(json_object_get(b, "delaySeconds"));
    if (fault.delay_seconds < 0 || fault.delay_seconds > 600)
      return bad_request(res, "delaySeconds must be 0 to 600");
  } else {
    return bad_request(res, "give delaySeconds, drop, status or throttle");
  }
  state.faults.add(fault);
  res.set_content("{}", "application/json");
}

// {"environment","realmId"?,"nextId"?,"entity":"Customer","count"}: a realm the environment does not hold
// yet is made a company (EntityStore::add_copy of the bundled data); then new Ids from nextId on, then
// `count` generated customers. A new realm needs neither; an existing one at least one of them.
void seed(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  JsonPtr body = body_object(req, res);
  if (!body) return;
  std::string environment = string_member(body.get(), "environment");
  const json_t* count = json_object_get(body.get(), "count");
  const json_t* next_id = json_object_get(body.get(), "nextId");
  // nextId may be missing, but a null, a string, zero or a negative number is refused when the
  // member is present.
  if (next_id && !(json_is_integer(next_id) && json_integer_value(next_id) > 0))
    return bad_request(res, "nextId must be a positive integer (at most 9223372036854775807)");
  // Entered when customers are asked for, and also when the body gives neither nextId nor realmId
  // and so has nothing else to do. {"environment":"sandbox"} therefore fails on the entity, while
  // a body with just a realmId passes and is judged further down, once it is known whether the
  // realm exists.
  if (count || (!next_id && string_member(body.get(), "realmId").empty())) {
    if (string_member(body.get(), "entity") != "Customer")
      return bad_request(res, "only Customer can be seeded");
    // count may be null here, by the second way into this block; json_is_integer is false for
    // null, so that is refused as well.
    if (!json_is_integer(count) || json_integer_value(count) < 1 || json_integer_value(count) > 100000)
      return bad_request(res, "count must be 1 to 100000");
  }
  if (environment != "sandbox" && environment != "production")
    return bad_request(res, "environment must be sandbox or production");
  // Covers the lookup, the creation of the company and every insert, so other holders of the mutex
  // see either none or all of the seeding.
  std::lock_guard<std::mutex> lock(state.mutex);
  std::string realm = string_member(body.get(), "realmId");
  Company* company = realm.empty() ? state.store.first(environment) : state.store.find(environment, realm);
  bool made = false;
  // Only a realmId that was named and not found leads to a new company; a missing one never does.
  if (!company && !realm.empty()) {
    // The lookup above searched just the requested environment, so a realm that is known at this
    // point belongs to the other one.
    if (state.store.has_realm(realm))
      return bad_request(res, "realm " + realm + " is a company of the other environment");
    if (realm.size() > 32 || realm.find_first_not_of("0123456789") != std::string::npos)
      return bad_request(res, "realmId must be up to 32 digits");
    // The new company copies the bundled data as the files hold it, not as the first company stands now.
    EntityStore bundled;
    std::string error;
    // Loaded into a local store, so a data directory that cannot be read ends the request with the
    // live store unchanged.
    if (!bundled.load_directory(state.data_dir, state.clock.zone(), &error)) return bad_request(res, error);
    const Company* source = bundled.first(environment);
    if (!source) return bad_request(res, "the data set has no " + environment + " company to copy");
    company = state.store.add_copy(*source, environment, realm);
    made = true;
  }
  // Reached without a company only when no realmId was given and the environment has none.
  if (!company) return bad_request(res, "no such company in " + environment);
  // A newly made company is a result in itself; for an existing one such a request would change
  // nothing.
  if (!made && !count && !next_id) return bad_request(res, "give entity and count, nextId, or a new realmId");
  // Has to come before the loop, so that the customers draw their ids from the new start.
  if (next_id) company->start_ids_at(json_integer_value(next_id));
  // Read once, so all customers of one request carry the same time.
  int64_t now = state.clock.now_ms();
  long long first = 0, last = 0;
  // Stays 0 when no count was given, which skips the loop and leaves the id range out of the
  // answer.
  json_int_t wanted = json_is_integer(count) ? json_integer_value(count) : 0;
  for (json_int_t i = 0; i < wanted; ++i) {
    long long id = company->allocate_id();
    if (!first) first = id;
    last = id;
    // The serial lives in the state and goes on across requests and realms until a reset. Seeding
    // 3 customers and then 2 after a reset uses serials 1 to 3 and then 4 and 5.
    company->put("Customer", id, generate_customer(++state.seed_serial, id, now, state.clock), now);
  }
  std::string out = "{\"realmId\":" + quote_json(company->realm_id()) +
                    ",\"companyCreated\":" + (made ? "true" : "false") +
                    ",\"created\":" + std::to_string(wanted);
  // The first and last id are sent as strings, the number created as a number; with nothing
  // created there is no range to report.
  if (wanted)
    out += ",\"firstId\":\"" + std::to_string(first) + "\",\"lastId\":\"" + std::to_string(last) + "\"";
  res.set_content(out + "}", "application/json");
}

}  // namespace

// The handlers capture `state` by reference, so it must outlive the server they are registered
// with. Those that touch the store or the tokens take state.mutex themselves.
void register_control_routes(Routes& server, EmulatorState& state) {
  server.Get("/_emulator/config", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content(config_json(state), "application/json");
  });
  server.Post("/_emulator/tokens", [&state](const httplib::Request& req, httplib::Response& res) {
    issue_tokens(state, req, res);
  });
  server.Post("/_emulator/tokens/revoke", [&state](const httplib::Request& req, httplib::Response& res) {
    JsonPtr body = body_object(req, res);
    if (!body) return;
    std::lock_guard<std::mutex> lock(state.mutex);
    // A single | rather than ||, so that both revocations run even when the first succeeds; one
    // request can thus revoke an access token and a refresh token together.
    bool revoked = state.tokens.revoke_access(string_member(body.get(), "access_token")) |
                   state.tokens.revoke_refresh(string_member(body.get(), "refresh_token"));
    res.set_content(revoked ? "{\"revoked\":true}" : "{\"revoked\":false}", "application/json");
  });
  server.Post("/_emulator/faults",
              [&state](const httplib::Request& req, httplib::Response& res) { add_fault(state, req, res); });
  server.Delete("/_emulator/faults", [&state](const httplib::Request&, httplib::Response& res) {
    state.faults.clear();
    res.set_content("{}", "application/json");
  });
  server.Get("/_emulator/stats", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"requests\":" + std::to_string(state.log.requests()) +
                        ",\"connections\":" + std::to_string(state.log.connections()) +
                        ",\"inFlight\":" + std::to_string(state.in_flight.total()) + "}",
                    "application/json");
  });
  server.Get("/_emulator/requests", [&state](const httplib::Request& req, httplib::Response& res) {
    // atoll gives 0 for a missing or non-numeric parameter, and anything not above 0 falls back to
    // the last 20 requests.
    long long last = std::atoll(req.get_param_value("last").c_str());
    res.set_content(state.log.last_as_json(last > 0 ? static_cast<size_t>(last) : 20), "application/json");
  });
  server.Post("/_emulator/reset", [&state](const httplib::Request&, httplib::Response& res) {
    // One lock spans the whole reset, so handlers that take the mutex do not see it half done.
    // Tokens already issued are not cleared here.
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string error;
    state.clock.reset();
    state.faults.clear();
    state.log.clear();
    state.throttle.clear();
    // Limits changed through /_emulator/limits go back to the configured values; clearing the
    // throttle is a separate step.
    state.throttle.set_limits(state.config.requests_per_minute, state.config.batch_requests_per_minute);
    state.in_flight.set_limit(state.config.concurrent_requests);
    state.downloads.clear();
    state.answered_writes.clear();
    // Customers seeded after a reset start again at serial 1, so a repeated test passes the same
    // serials to the generator.
    state.seed_serial = 0;
    // The store is loaded last. If that fails the answer is 500, with the clock, faults, log,
    // limits and downloads already reset.
    if (!state.store.load_directory(state.data_dir, state.clock.zone(), &error)) {
      res.status = 500;
      res.set_content("{\"error\":" + quote_json(error) + "}", "application/json");
      return;
    }
    res.set_content("{}", "application/json");
  });
  server.Post("/_emulator/seed",
              [&state](const httplib::Request& req, httplib::Response& res) { seed(state, req, res); });
  server.Post("/_emulator/limits", [&state](const httplib::Request& req, httplib::Response& res) {
    JsonPtr body = body_object(req, res);
    if (!body) return;
    const json_t* requests = json_object_get(body.get(), "requestsPerMinute");
    const json_t* batches = json_object_get(body.get(), "batchRequestsPerMinute");
    const json_t* concurrent = json_object_get(body.get(), "concurrentRequests");
    // Each limit that is given must be an integer, and at least one must be given; nothing is
    // applied until all have been checked.
    if ((requests && !json_is_integer(requests)) || (batches && !json_is_integer(batches)) ||
        (concurrent && !json_is_integer(concurrent)) || (!requests && !batches && !concurrent))
      return bad_request(res,
                         "give requestsPerMinute, batchRequestsPerMinute or concurrentRequests as integers");
    if (requests || batches) {
      // -1 marks the limit that was not given, since 0 is a real setting that lifts a limit.
      state.throttle.set_limits(static_cast<int>(requests ? json_integer_value(requests) : -1),
                                static_cast<int>(batches ? json_integer_value(batches) : -1));
      state.throttle.clear();
    }
    // Changing only this limit leaves the throttle and what it holds alone.
    if (concurrent) state.in_flight.set_limit(static_cast<int>(json_integer_value(concurrent)));
    res.set_content("{}", "application/json");
  });
  server.Post("/_emulator/clock", [&state](const httplib::Request& req, httplib::Response& res) {
    JsonPtr body = body_object(req, res);
    if (!body) return;
    const json_t* seconds = json_object_get(body.get(), "advanceSeconds");
    // Also refuses a missing member, as json_is_number is false for null.
    if (!json_is_number(seconds)) return bad_request(res, "advanceSeconds must be a number");
    // Fractions count down to the millisecond: 1.5 advances by 1500. Calls add up, so 60 sent
    // twice moves the clock 120 seconds, until a reset returns it to real time.
    state.clock.advance(static_cast<int64_t>(json_number_value(seconds) * 1000));
    res.set_content("{\"now\":" + quote_json(state.clock.format(state.clock.now_ms(), true)) + "}",
                    "application/json");
  });
}

}  // namespace qbo_emulator
