// Reading the response: walking records and related records, field values, loading and returning documents.
#include <jansson.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "document/zeva_json.h"
#include "platform/log/log.h"
#include "session/date_text.h"
#include "session/entity_tables.h"
#include "session/qo_funcs.h"

namespace {

// Accepts "request" and "rq" in any case, so "RQ" matches. LoadDocument treats any other text as
// meaning the response.
bool IsRequestKind(const std::string& kind) {
  std::string lower = ToLowerAscii(kind);
  return lower == "request" || lower == "rq";
}

// Whether `name` holds "Date" or "Time", as they are written: the value of such a field is written as a date.
// One pass: field reading asks this for every value it reads.
bool NamesDateOrTime(std::string_view name) {
  // Four characters are compared as one 32-bit number. Both sides are copied from memory in the
  // same way, so byte order does not matter, and memcpy permits reading from an unaligned
  // position. Case counts: "TxnDate" matches, "Birthdate" does not.
  uint32_t date, time;
  std::memcpy(&date, "Date", 4);
  std::memcpy(&time, "Time", 4);
  // Written as an addition because size() is unsigned: size() - 4 would wrap around for a name
  // shorter than four characters. Such a name skips the loop. For "TxnDate", seven characters
  // long, the last position is 3, where "Date" is found.
  for (size_t at = 0; at + 4 <= name.size(); ++at) {
    uint32_t four;
    std::memcpy(&four, name.data() + at, 4);
    if (four == date || four == time) return true;
  }
  return false;
}

// `text` as a JSON string literal, quotes included.
std::string JsonStringLiteral(const std::string& text) {
  json_t* value = json_stringn(text.data(), text.size());
  if (value == nullptr) return "\"\"";  // not valid UTF-8: nothing that could break the document
  // By default json_dumps accepts only an array or an object at the top; JSON_ENCODE_ANY lets it
  // write a bare string. The text is an allocation of its own, so the value can be released before
  // the text is used.
  char* dumped = json_dumps(value, JSON_ENCODE_ANY);
  json_decref(value);
  std::string literal = dumped != nullptr ? dumped : "\"\"";
  // The characters have been copied into `literal` by now. Freeing a null pointer, as after a
  // failed dump, does nothing.
  free(dumped);
  return literal;
}

}  // namespace

namespace {

// The texts that distinguish one walking operation from another. `source` names the operation in
// the error record, and `exceptionText` is the detail recorded if the step throws. An empty
// `opening`, `failure` or `success` suppresses that log line; none may be null, because Walk reads
// the first character of each.
struct WalkStep {
  const char* logName;
  const char* source;
  const char* exceptionText;
  const char* opening;
  const char* failure;
  const char* success;
};

}  // namespace

// The shared shape of the five walking operations. `move` is called as bool(ZEVAJson&); a template, not a
// std::function, since a walk steps once a record.
template <typename Move>
static bool Walk(QOFuncs& q, ZEVAJson* response, bool queryingChangelog, qlog::Log& log, const WalkStep& step,
                 const Move& move) {
  // Clears the old error first, so that after a walk the record describes this step only. The
  // guards below mean that `move` runs only with a loaded response that is not a
  // change-data-capture answer.
  q.ClearError();
  qlog::Scope scope(log, step.logName);
  bool ok = false;
  try {
    if (response == nullptr) {
      log.Returning("ERROR - Execute not called or no records available.");
      q.SetError(errors::kNoRecords, "", step.source);
    } else if (queryingChangelog) {
      log.Returning("ERROR - Unable to process contents of a CDC request");
      q.SetError(errors::kCdcRefusal, "", step.source);
    } else {
      if (step.opening[0] != '\0') log.Line(step.opening);
      // `move` reports failure by returning false; the reason is then taken from the document's
      // status. The session's end-of-list flag is left to `move`, since the operations treat it
      // differently.
      ok = move(*response);
      if (!ok) {
        if (step.failure[0] != '\0') log.Line(step.failure);
        q.SetError(errors::kRecordNotOpened, response->GetStatus(), step.source);
      } else if (step.success[0] != '\0') {
        log.Line(step.success);
      }
      log.Returning(ok ? "0" : "ERROR");
    }
  } catch (const std::exception&) {
    // Needed because the exception may come from a log call after the step had already succeeded
    // and set `ok` to true.
    ok = false;
    q.SetError(errors::kWalkException, step.exceptionText, step.source);
  }
  return ok;
}

// Goes back to the start of the response. RqExecute has already opened the first record, so this
// is needed only to begin again or after loading a document by hand. The end-of-list flag is
// cleared only on success.
bool QOFuncs::RsOpenFirstRecord() {
  SessionState& s = State();
  static const WalkStep step{"RsOpenFirstRecord",
                             "KVTL_RsOpenFirstRecord",
                             "General exception when opening the first record.",
                             "Opening the first record",
                             "ERROR - Error encountered opening the first record",
                             "Opened first record."};
  return Walk(*this, s.m_Response.get(), s.queryingChangelog, log_, step, [&](ZEVAJson& doc) {
    bool ok = doc.OpenFirstRecord();
    if (ok) s.atEndOfList = false;
    return ok;
  });
}

// After a successful step the end-of-list flag is taken from the document. A failed step leaves
// the flag as it was and returns false with the document's status as the reason.
bool QOFuncs::RsOpenNextRecord() {
  SessionState& s = State();
  static const WalkStep step{"RsOpenNextRecord",
                             "KVTL_RsOpenNextRecord",
                             "General exception when opening the next record.",
                             "Opening the next record",
                             "ERROR - Error encountered while opening the next record.",
                             "Opened the next record."};
  return Walk(*this, s.m_Response.get(), s.queryingChangelog, log_, step, [&](ZEVAJson& doc) {
    bool ok = doc.OpenNextRecord();
    if (ok) {
      s.atEndOfList = doc.AtEndOfList();
      if (s.atEndOfList) log_.Line("Now at end of list!");
    }
    return ok;
  });
}

// Enters the list called `name` under the current record; RsOpenNextRelatedRecord then moves along
// it and RsCloseRelatedRecord leaves it.
bool QOFuncs::RsOpenFirstRelatedRecord(const std::string& name) {
  SessionState& s = State();
  static const WalkStep step{"RsOpenFirstRelatedRecord",
                             "KVTL_RsOpenFirstRelatedRecord",
                             "General exception when opening the first related record.",
                             "Attempting to open first related record",
                             "ERROR - Error when opening first related record",
                             "Successfully opened first related record."};
  return Walk(*this, s.m_Response.get(), s.queryingChangelog, log_, step, [&](ZEVAJson& doc) {
    // Cleared before the attempt, so the flag is false even if the related record cannot be
    // opened. RsOpenFirstRecord, by contrast, clears it only on success.
    s.atEndOfList = false;
    return doc.OpenFirstRelatedRecord(name);
  });
}

// Shares atEndOfList with RsOpenNextRecord: the flag describes whichever list was stepped through
// last, so it has to be read before moving on to another list.
bool QOFuncs::RsOpenNextRelatedRecord() {
  SessionState& s = State();
  static const WalkStep step{"RsOpenNextRelatedRecord",
                             "KVTL_RsOpenNextRelatedRecord",
                             "General exception when opening the next related record.",
                             "Opening the next related record",
                             "ERROR - Error received while opening the next realted record",
                             ""};
  return Walk(*this, s.m_Response.get(), s.queryingChangelog, log_, step, [&](ZEVAJson& doc) {
    bool ok = doc.OpenNextRelatedRecord();
    if (ok) {
      log_.Line("Checking if at the end of the list");
      s.atEndOfList = doc.AtEndOfList();
    }
    return ok;
  });
}

// Clears the flag that the related list may have set; otherwise a loop over the outer records
// could take the end of the inner list for its own.
bool QOFuncs::RsCloseRelatedRecord() {
  SessionState& s = State();
  static const WalkStep step{"RsCloseRelatedRecord",
                             "KVTL_RsCloseRelatedRecord",
                             "General exception when closing the related record.",
                             "Attempting to close the related record",
                             "ERROR - Error encountered while closing the related record",
                             ""};
  return Walk(*this, s.m_Response.get(), s.queryingChangelog, log_, step, [&](ZEVAJson& doc) {
    bool ok = doc.RsCloseRelatedRecord();
    if (ok) s.atEndOfList = false;
    return ok;
  });
}

// Reads one value from the current position in the response, as "field" or "parent::child", and
// reformats values of date and time fields. "!!ERROR!!" is returned when there is no response or
// the request was for changed data; an exception gives an empty string instead, with the error
// recorded.
std::string QOFuncs::RsGetFieldValue(const std::string& field) {
  SessionState& s = State();
  const char* source = "KVTL_RsGetFirstFieldValue";
  qlog::Scope scope(log_, "RsGetFieldValue");
  std::string result;
  try {
    if (s.queryingChangelog) {
      log_.Returning("ERROR - Unable to process contents of a CDC request");
      SetError(errors::kCdcRefusal, "", source);
      result = "!!ERROR!!";
    } else if (!s.m_Response) {
      log_.Returning("ERROR - No request executed or response not loaded.");
      SetError(errors::kNoResponseLoaded, "", source);
      result = "!!ERROR!!";
    } else {
      log_.Line("Splitting field from parent::child format if necessary");
      // "parent::child"; with more pieces the second names the child and the rest is ignored.
      const size_t firstSeparator = std::string_view(field).find("::");
      if (firstSeparator == std::string::npos) {
        log_.Line("Field is not a parent::child field");
        // Matches any field name that contains this text, in any case, and answers from the
        // session instead of the document. The result is "-1" if no count query has run since the
        // last reset.
        if (ContainsIgnoringCase(field, "CountResult")) {
          log_.Line("Returning count result");
          result = std::to_string(s.m_RsCountedEntities);
        } else {
          log_.Line("Getting value of field");
          static const std::string kNoParent;
          result = s.m_Response->GetValueForField(field, kNoParent);
          if (NamesDateOrTime(field)) {
            log_.Line("Formatting result value as date");
            // ISO 8601 puts a "T" between date and time, so its presence tells a timestamp from a
            // plain date. A timestamp read without a parent is written with milliseconds; one read
            // as a child, further down, only to the second.
            bool hasT = result.find('T') != std::string::npos;
            result = FormatServiceDate(result, hasT ? DatePattern::kTimestampMillis : DatePattern::kDateOnly);
          } else {
            log_.Line("Formatting result as string");
          }
        }
      } else {
        log_.Line("Field is a parent::child field");
        log_.Line("Getting value for the child field");
        // Steps over the two colons. For "BillAddr::City" the separator is at 8, the child starts
        // at 10 and runs to the end, giving "City" with parent "BillAddr". For "A::B::C" the child
        // starts at 3 and the next separator is at 4, so the child is "B".
        const size_t childStart = firstSeparator + 2;
        const size_t childEnd = std::string_view(field).find("::", childStart);
        const std::string child = field.substr(
            childStart, childEnd == std::string::npos ? std::string::npos : childEnd - childStart);
        result = s.m_Response->GetValueForField(child, field.substr(0, firstSeparator));
        // Only the child's name decides whether the value is formatted as a date; a parent whose
        // name contains "Date" or "Time" has no effect.
        if (NamesDateOrTime(child)) {
          log_.Line("Formatting result as date");
          bool hasT = result.find('T') != std::string::npos;
          result = FormatServiceDate(result, hasT ? DatePattern::kTimestampSeconds : DatePattern::kDateOnly);
        } else {
          log_.Line("Formatting result as string");
        }
      }
      if (result.empty()) log_.Line("Result is empty");
      log_.Returning(result);
    }
  } catch (const std::exception& e) {
    log_.Returning("ERROR - Exception encountered when getting first field value");
    SetError(errors::kFieldReadException, e.what(), source);
    // Discards a value that had been read but could not be formatted, so no half-processed text is
    // returned.
    result = "";
  }
  return result;
}

// Shared by LoadJSONDoc and LoadXMLDoc. The chosen document is replaced before the text is parsed,
// so the previous request or response is gone even if loading fails. False covers both a refusal
// by the parser and an exception; only the exception sets an error here.
bool QOFuncs::LoadDocument(const std::string& text, const std::string& type, bool xml) {
  SessionState& s = State();
  const char* name = xml ? "LoadXMLDoc" : "LoadJSONDoc";
  qlog::Scope scope(log_, name);
  bool ok = false;
  try {
    bool request = IsRequestKind(type);
    log_.Line(request ? "Loading document as Request object" : "Loading document as Response object");
    if (request) s.requestWrite.Forget();  // a request given whole is another write
    // A reference to the session's own pointer, so the assignment below frees the old document and
    // stores the new one in the session directly.
    std::unique_ptr<ZEVAJson>& slot = request ? s.m_Request : s.m_Response;
    slot = std::make_unique<ZEVAJson>();
    ok = xml ? slot->LoadXMLIntoDoc(text) : slot->LoadJSONIntoDoc(text);
  } catch (const std::exception&) {
    if (xml)
      SetError(errors::kXmlLoadException);
    else
      SetError(errors::kJsonLoadException);
    ok = false;
  }
  log_.Returning(ok ? "0" : "ERROR");
  return ok;
}

bool QOFuncs::LoadJSONDoc(const std::string& text, const std::string& type) {
  return LoadDocument(text, type, false);
}

bool QOFuncs::LoadXMLDoc(const std::string& text, const std::string& type) {
  return LoadDocument(text, type, true);
}

// Returns the text of the request, the response or a batch. When there is nothing to show, it
// returns a plain sentence such as "No request loaded.", which is not JSON, and records no error.
// An unrecognized kind gives an empty string.
std::string QOFuncs::SGetJSON(const std::string& kind) {
  SessionState& s = State();
  qlog::Scope scope(log_, "SGetJSON");
  std::string lower = ToLowerAscii(kind);
  std::string text;
  if (lower == "request" || lower == "rq") {
    log_.Line("Getting Request JSON");
    // A query lives in s.query rather than in a document, so a small object is built around it.
    // The literal has to be escaped: a query containing "A" in double quotes would otherwise end
    // the JSON string early.
    if (s.isQuerying)
      text = "{ \"QueryString\": " + JsonStringLiteral(s.query) + " }";
    else
      text = s.m_Request ? s.m_Request->SGetJson() : "No request loaded.";
  } else if (lower == "response" || lower == "rs") {
    log_.Line("Getting Response JSON");
    // Uses the kept copy rather than m_Response, the document that the Rs methods walk.
    ZEVAJson* copy = ResponseCopy();
    text = copy ? copy->SGetJson() : "No response loaded.";
  } else if (lower == "batchrequest") {
    // A batch counts as loaded if one is held in m_BatchRq or if the queue has entries, the same
    // test RqExecute uses to decide whether to send a batch.
    text = (!s.m_BatchRq && s.m_RqBatchQueue.empty()) ? "No batch loaded" : GetJSONFromBatchQueue();
  } else if (lower == "batchresponse") {
    text = s.m_RsBatchQueue.empty() ? "No batch loaded" : GetJSONFromRsBatchQueue();
  }
  log_.Line("JSON document:");
  log_.Returning(text);
  return text;
}

// Hands back the same JSON text as SGetJSON, including its messages for missing documents; no
// conversion to XML takes place.
std::string QOFuncs::SGetXML(const std::string& kind) {
  return SGetJSON(kind);
}
