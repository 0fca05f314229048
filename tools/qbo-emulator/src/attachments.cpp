// POST …/upload (multipart) and POST or GET …/download/{id}.
#include <cstring>
#include <ctime>
#include <map>

#include "platform/text/ascii.h"
#include "platform/text/percent.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/api_router.h"
#include "tools/qbo-emulator/src/entity_ops.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/multipart.h"
#include "tools/qbo-emulator/src/text_util.h"
#include "tools/qbo-emulator/src/xml_request.h"

namespace qbo_emulator {

namespace {

// Every entity an AttachableRef names must exist; the service's link fault otherwise.
bool check_links(const Company& company, const json_t* metadata, Fault* fault) {
  size_t index;
  json_t* ref;
  // Metadata without an AttachableRef passes: jansson reports size 0 for a missing array, so the
  // loop never runs.
  json_array_foreach(json_object_get(metadata, "AttachableRef"), index, ref) {
    const json_t* entity_ref = json_object_get(ref, "EntityRef");
    std::string type = string_member(entity_ref, "type"), value = string_member(entity_ref, "value");
    const EntityInfo* info = find_entity(type);
    long long id;
    // The order matters: info->name is read only once info is known to be set, and id only once
    // parse_entity_id has filled it.
    if (!info || !parse_entity_id(value, &id) || !company.find(info->name, id)) {
      *fault =
          business_validation_fault("The entity " + type + " " + value +
                                    " that you are trying to link does not exist. " + type + " " + value);
      return false;
    }
    // This edits the metadata itself, not a copy, so the default false is part of what upload_one
    // saves afterwards.
    if (!json_object_get(ref, "IncludeOnSend")) json_object_set_new(ref, "IncludeOnSend", json_false());
  }
  return true;
}

// Stores one file and returns its element of the AttachableResponse array: an Attachable, or a
// Fault when a step fails. Because the failure is returned as text, handle_upload goes on with the
// remaining files. Metadata, links and file name are checked before save_entity, so a refusal
// there leaves the company as it was.
std::string upload_one(EmulatorState& state, Company& company, const MultipartPart* metadata_part,
                       const MultipartPart& file_part) {
  JsonPtr metadata;
  if (metadata_part) {
    std::string error;
    metadata = read_request_body(metadata_part->content, metadata_part->content_type, &error);
    if (!metadata)
      return "{\"Fault\":" + fault_object(request_not_parsed_fault("file_metadata: " + error)) + "}";
  } else {
    // A file sent without metadata starts from an empty object, and its name and type then come
    // from the file part's own headers.
    metadata.reset(json_object());
  }
  Fault fault;
  if (!check_links(company, metadata.get(), &fault)) return "{\"Fault\":" + fault_object(fault) + "}";
  std::string file_name = string_member(metadata.get(), "FileName");
  // The name in the metadata wins over the one in the part; only when both are empty is the file
  // refused.
  if (file_name.empty()) file_name = file_part.filename;
  if (file_name.empty()) return "{\"Fault\":" + fault_object(required_param_fault("FileName")) + "}";
  std::string content_type = string_member(metadata.get(), "ContentType");
  if (content_type.empty()) content_type = file_part.content_type;
  json_object_set_new(metadata.get(), "FileName", json_string(file_name.c_str()));
  json_object_set_new(metadata.get(), "ContentType", json_string(content_type.c_str()));
  // Size is counted from the received bytes and replaces whatever the client stated.
  json_object_set_new(metadata.get(), "Size",
                      json_integer(static_cast<json_int_t>(file_part.content.size())));
  const EntityInfo* info = find_entity("Attachable");
  std::string text;
  if (!save_entity(company, *info, SaveOperation::kCreate, metadata.get(), state.clock, &text, &fault))
    return "{\"Fault\":" + fault_object(fault) + "}";
  // The Id exists only after the save, and the stored file and both links need it, so it is read
  // back from the saved text.
  JsonPtr created = parse_json(text);
  std::string id = string_member(created.get(), "Id");
  // Keyed by the Id as text, the same form in which refresh_links_in, handle_download and
  // serve_download look the file up.
  company.files()[id] = StoredFile{file_part.content, content_type, file_name};
  json_object_set_new(created.get(), "FileAccessUri",
                      json_string(("/v3/company/" + company.realm_id() + "/download/" + id).c_str()));
  json_object_set_new(
      created.get(), "TempDownloadUri",
      json_string(
          make_download_url(state, company.environment(), company.realm_id(), id, file_name).c_str()));
  long long numeric_id = 0;
  parse_entity_id(id, &numeric_id);
  // Puts the record a second time, now with its two links, under the Id it was just given.
  // `created` is moved away here and must not be used afterwards; the answer is taken from the
  // stored record.
  const Record& record = company.put("Attachable", numeric_id, std::move(created), state.clock.now_ms());
  return "{\"Attachable\":" + record.text + "}";
}

// Gives every Attachable inside `value` that has a stored file a link signed now.
void refresh_links_in(EmulatorState& state, Company& company, json_t* value) {
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) refresh_links_in(state, company, item);
    return;
  }
  if (!json_is_object(value)) return;
  std::string id = string_member(value, "Id");
  auto file = company.files().find(id);
  // A matching Id is not enough: a Customer 7 may stand beside an Attachable 7 that has a file.
  // FileName tells the two apart.
  if (!id.empty() && json_object_get(value, "FileName") && file != company.files().end()) {
    json_object_set_new(value, "TempDownloadUri",
                        json_string(make_download_url(state, company.environment(), company.realm_id(), id,
                                                      file->second.file_name)
                                        .c_str()));
  }
  const char* key;
  json_t* member;
  // The link is set before this loop because jansson does not allow adding keys to an object while
  // it is being iterated. The recursion changes only the members below.
  json_object_foreach(value, key, member) {
    if (json_is_object(member) || json_is_array(member)) refresh_links_in(state, company, member);
  }
}

// True when `text` holds "FileName" in quotation marks. Found from its capital F by memchr: a page of 1,000
// customers holds few of them beside its 180,000 quotation marks, which a generic substring search
// (std::string::find, memmem) stops at or works through byte by byte.
bool holds_file_name(const std::string& text) {
  // The rest of the key after its F, closing quotation mark included: 8 characters, which is
  // sizeof less the terminating zero.
  static const char kRest[] = "ileName\"";
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* at = begin; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, 'F', static_cast<size_t>(end - at)));
    if (!at) return false;
    // Both bounds come before the reads they protect: at[-1] needs a byte before the F, and memcmp
    // needs 8 after it. In the 10-byte text "FileName" with its quotation marks, F is at offset 1
    // and 10 - 1 - 1 = 8 bytes follow, which just suffices.
    if (at > begin && at[-1] == '"' && static_cast<size_t>(end - at - 1) >= sizeof kRest - 1 &&
        std::memcmp(at + 1, kRest, sizeof kRest - 1) == 0)
      return true;
  }
  return false;
}

}  // namespace

// The text scan spares answers without attachments the parse and rewrite, and leaves their body
// untouched. A hit may be a mere string value; that costs a parse but adds no link, since
// refresh_links_in tests the real members. A body that is not a JSON object is left alone too.
void refresh_download_links(EmulatorState& state, Company& company, ApiAnswer* answer) {
  if (!holds_file_name(answer->body)) return;
  JsonPtr root = parse_json(answer->body);
  if (!json_is_object(root.get())) return;
  refresh_links_in(state, company, root.get());
  answer->body = write_answer_json(root.get());
}

// Splits the multipart body into parts, pairs each file with its metadata and lets upload_one
// store them in the order the files were sent. Only a body that cannot be split or holds no file
// fails as a whole; otherwise each file gets its own Attachable or Fault in the array.
ApiAnswer handle_upload(EmulatorState& state, Company& company, const httplib::Request& req) {
  std::string time = state.clock.format(state.clock.now_ms(), true);
  std::string content_type = req.get_header_value("X-Qbo-Emulator-Content-Type");
  if (content_type.empty()) content_type = req.get_header_value("Content-Type");
  std::vector<MultipartPart> parts;
  std::string error;
  // Only the test uses the lowercased text. The boundary is taken from the original header, since
  // boundaries are case-sensitive. When the first test fails, `error` is still empty, which
  // selects the "not multipart/form-data" wording below.
  if (ToLowerAscii(content_type).find("multipart/form-data") == std::string::npos ||
      !parse_multipart(req.body, multipart_boundary(content_type), &parts, &error)) {
    return fault_answer(
        request_not_parsed_fault("multipart body: " + (error.empty() ? "not multipart/form-data" : error)),
        time);
  }
  // Parts pair up by their suffix: file_metadata_01 with file_content_01.
  std::map<std::string, const MultipartPart*> metadata;
  // Both containers point into `parts`, which must therefore not change until the last upload_one
  // has returned.
  std::vector<std::pair<std::string, const MultipartPart*>> files;
  for (const MultipartPart& part : parts) {
    // 14 and 13 are the lengths of the two prefixes, so file_metadata_01 and file_content_01 both
    // leave "01". When a metadata suffix repeats, the last part wins; files that repeat one are
    // all kept and share that metadata.
    if (starts_with(part.name, "file_metadata_")) metadata[part.name.substr(14)] = &part;
    if (starts_with(part.name, "file_content_")) files.emplace_back(part.name.substr(13), &part);
  }
  if (files.empty()) return fault_answer(required_param_fault("file_content_01"), time);
  std::string out = "{\"AttachableResponse\":[";
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) out += ',';
    auto meta = metadata.find(files[i].first);
    out += upload_one(state, company, meta == metadata.end() ? nullptr : meta->second, *files[i].second);
  }
  out += "],\"time\":" + quote_json(time) + "}";
  ApiAnswer answer;
  answer.body = out;
  return answer;
}

// Answers with a fresh temporary URL as plain text, not with the file; the bytes come from
// serve_download when the client follows that URL. Both the Attachable record and its stored file
// must be found, otherwise the answer is the not-found fault.
ApiAnswer handle_download(EmulatorState& state, Company& company, const std::string& id) {
  std::string time = state.clock.format(state.clock.now_ms(), true);
  long long numeric_id;
  if (!parse_entity_id(id, &numeric_id)) return fault_answer(invalid_id_fault(id), time);
  auto file = company.files().find(id);
  if (!company.find("Attachable", numeric_id) || file == company.files().end())
    return fault_answer(object_not_found_fault(), time);
  ApiAnswer answer;
  answer.content_type = "text/plain";
  answer.body =
      make_download_url(state, company.environment(), company.realm_id(), id, file->second.file_name);
  return answer;
}

// Registers a random key in state.downloads and builds the URL around it. It changes shared state,
// so state.mutex must be held, as it is for the resource handlers that lead here.
std::string make_download_url(EmulatorState& state, const std::string& environment,
                              const std::string& realm_id, const std::string& attachable_id,
                              const std::string& file_name) {
  std::string key = random_token(32);
  int64_t now = state.clock.now_ms();
  // The expiry is kept in milliseconds: with a lifetime of 300 seconds, the link ends at now +
  // 300000.
  state.downloads[key] =
      DownloadLink{environment, realm_id, attachable_id, now + state.config.download_url_seconds * 1000,
                   state.config.download_url_seconds};
  // Expired links stay for another hour (3600000 ms), so that serve_download can still answer
  // "Request has expired" for them; once erased, they get the plain "Access Denied" of an unknown
  // key.
  for (auto it = state.downloads.begin(); it != state.downloads.end();) {
    it = it->second.expires_ms + 3600000 < now ? state.downloads.erase(it) : std::next(it);
  }
  // Only the key decides what is served; serve_download receives neither the file name nor the
  // lifetime shown in the query.
  return state.base_url + "/_files/" + key + "/" + text::PercentEncode(file_name) +
         "?X-Amz-Expires=" + std::to_string(state.config.download_url_seconds);
}

}  // namespace qbo_emulator

namespace qbo_emulator {

namespace {

// "2020-09-29T13:48:46Z", the storage service's times.
std::string utc_time(int64_t ms) {
  // Whole seconds only: 1999 ms becomes 1 and prints as 1970-01-01T00:00:01Z.
  time_t seconds = static_cast<time_t>(ms / 1000);
  tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// The storage service's refusal: HTTP 403 with its XML error; `more` holds the elements after the message.
void access_denied(httplib::Response& res, const std::string& message, const std::string& more) {
  // Both `message` and `more` go into the XML unescaped, so callers must pass text that is already
  // valid there.
  res.status = 403;
  res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code><Message>" +
                      message + "</Message>" + more + "<RequestId>" + random_hex(16) +
                      "</RequestId><HostId>" + base64url_encode(random_token(48)) + "</HostId></Error>",
                  "application/xml");
}

}  // namespace

// An unknown or expired key gets 403 with AccessDenied; 404 with NoSuchKey is for a live link
// whose company or file is gone. The lock is held to the end because the link and file iterators
// point into shared state.
void serve_download(EmulatorState& state, const std::string& key, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(state.mutex);
  auto link = state.downloads.find(key);
  if (link == state.downloads.end()) return access_denied(res, "Access Denied", "");
  int64_t now = state.clock.now_ms();
  // The end is exclusive: a link with expires_ms 301000 still works at 300999 and is refused at
  // 301000.
  if (now >= link->second.expires_ms) {
    return access_denied(res, "Request has expired",
                         "<X-Amz-Expires>" + std::to_string(link->second.lifetime_seconds) +
                             "</X-Amz-Expires><Expires>" + utc_time(link->second.expires_ms) +
                             "</Expires><ServerTime>" + utc_time(now) + "</ServerTime>");
  }
  Company* company = state.store.find(link->second.environment, link->second.realm_id);
  // Without a company the iterator is only a placeholder; the test below checks `company` first
  // and so never compares it.
  auto file = company ? company->files().find(link->second.attachable_id)
                      : std::map<std::string, StoredFile>::iterator();
  if (!company || file == company->files().end()) {
    res.status = 404;
    res.set_content(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code><Message>The "
        "specified key does not exist.</Message></Error>",
        "application/xml");
    return;
  }
  res.status = 200;
  // A file stored without a content type is served as generic binary data.
  res.set_content(file->second.bytes, file->second.content_type.empty() ? "application/octet-stream"
                                                                        : file->second.content_type.c_str());
}

}  // namespace qbo_emulator
