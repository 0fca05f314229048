// The accounting API of one company: authentication and the dispatch to the resource handlers.
#pragma once

#include <httplib.h>

#include <string>

#include "tools/qbo-emulator/src/faults.h"
#include "tools/qbo-emulator/src/state.h"

namespace qbo_emulator {

// The answer `{"<entity>":<entity_text>,"time":…}`.
ApiAnswer entity_answer(const std::string& entity, const std::string& entity_text, const std::string& time);

// Handles a request for `{base}/v3/company/{realm}/{resource}` of `environment`.
void handle_api_request(EmulatorState& state, const httplib::Request& req, httplib::Response& res,
                        const std::string& environment, const std::string& realm_id,
                        const std::string& resource);

// Resource handlers. REQUIRES: state.mutex held; `company` belongs to `state`.
ApiAnswer handle_batch(EmulatorState& state, Company& company, const std::string& body,
                       const std::string& content_type);
ApiAnswer handle_cdc(EmulatorState& state, Company& company, const httplib::Request& req);
ApiAnswer handle_upload(EmulatorState& state, Company& company, const httplib::Request& req);
ApiAnswer handle_download(EmulatorState& state, Company& company, const std::string& id);
// GET reports/{name}; `relative` and `full_url` name the resource for the unknown-resource fault.
ApiAnswer handle_report(EmulatorState& state, const Company& company, const std::string& name,
                        const httplib::Request& req, const std::string& relative,
                        const std::string& full_url);
// Every Attachable with a stored file in the answer gets a TempDownloadUri signed now, as the service signs
// a new link on every read.
void refresh_download_links(EmulatorState& state, Company& company, ApiAnswer* answer);

// GET /_files/{key}/{name}: the stored bytes while the temporary URL lives, 404 after. Takes state.mutex.
void serve_download(EmulatorState& state, const std::string& key, httplib::Response& res);

}  // namespace qbo_emulator
