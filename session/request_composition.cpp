// Composing a request: an entity document, a query text, or a change-data-capture request.
#include <cstdlib>
#include <exception>

#include "document/zeva_json.h"
#include "platform/log/log.h"
#include "platform/text/replace.h"
#include "platform/text/saturating.h"
#include "session/entity_tables.h"
#include "session/qo_funcs.h"
#include "session/query_text.h"

namespace {

// A leading decimal integer; 0 when the text starts with no digits.
int32_t LeadingInteger(const std::string& text) {
  return LeadingInt32(text);
}

}  // namespace

// Matches the whole lower-cased name against two lists, so "TotalAmt" gives "real", "Active" gives
// "boolean", and a name in neither list, such as "DisplayName", falls through to "string".
// RqAddField turns the result into the type of a query condition, so a numeric or boolean field
// absent from the lists is treated there as text.
std::string QOFuncs::DetermineType(const std::string& field) {
  // Entries have to be written in lower case: the name is lowered before an exact comparison, so
  // an entry with a capital could not match.
  static const char* const kReal[] = {"balance",         "amount",
                                      "totalamt",        "remainingcredit",
                                      "unitprice",       "qty",
                                      "quantity",        "rate",
                                      "totaltax",        "linenum",
                                      "discountpercent", "deposit",
                                      "taxpercent",      "netamounttaxable",
                                      "unappliedamt",    "hourlyrate",
                                      "hours",           "minutes",
                                      "currentbalance",  "currentbalancewithsubaccounts",
                                      "balancewithjobs", "purchasecost",
                                      "qtyonhand",       "taxorder",
                                      "ratevalue",       "duedays",
                                      "discountdays"};
  static const char* const kBoolean[] = {"sparse",
                                         "vendor1099",
                                         "active",
                                         "applytaxafterdiscount",
                                         "percentbased",
                                         "processpayment",
                                         "nil",
                                         "globalscope",
                                         "typesubstituted",
                                         "taxable",
                                         "subaccount",
                                         "subclass",
                                         "job",
                                         "billwithparents",
                                         "subdepartment",
                                         "billabletime",
                                         "trackqtyonhand",
                                         "taxtrackedonpurchases",
                                         "taxtrackedonsales",
                                         "taxgroup"};
  std::string lower = ToLowerAscii(field);
  for (const char* name : kReal)
    if (lower == name) return "real";
  for (const char* name : kBoolean)
    if (lower == name) return "boolean";
  return "string";
}

// Swaps typographic dashes, quotes, primes and the ellipsis for plain ASCII, so that a curly
// apostrophe in a name becomes "'". Other characters outside ASCII pass through unchanged.
// RqAddField runs values through this before it looks at the field, so ids, e-mail addresses and
// whole query strings are scrubbed too.
std::string QOFuncs::ScrubStringForInvalidCharacters(const std::string& text) {
  // No replacement contains a character that another row searches for, so the order of the rows
  // does not affect the result. The text can grow: the single ellipsis character becomes three
  // dots.
  static const char* const kTable[][2] = {
      {"\u2013", "-"},  {"\u2014", "-"},   {"\u2015", "-"}, {"\u2017", "_"},  {"\u2018", "'"},
      {"\u2019", "'"},  {"\u201A", ","},   {"\u201B", "'"}, {"\u201C", "\""}, {"\u201D", "\""},
      {"\u201E", "\""}, {"\u2026", "..."}, {"\u2032", "'"}, {"\u2033", "\""},
  };
  std::string out = text;
  for (const auto& row : kTable) text::ReplaceEvery(out, row[0], row[1]);
  return out;
}

// Starts a request in one of three shapes: a query text, a change-data-capture request, or an
// entity document in m_Request. RqAddField then fills whichever shape was chosen, and RqExecute
// sends it. An unknown operation or entity returns false with the error set and leaves
// hasCalledNew unset.
bool QOFuncs::RqNew(const std::string& entity, const std::string& withOperation) {
  SessionState& s = State();
  ClearError();
  qlog::Scope scope(log_, "RqNew");
  s.requestWrite.Forget();  // a new request is another write (qbo/request_id.h)
  if (s.hasCalledNew) {
    log_.Line("Clearing existing entities, refreshing request");
    s.m_Request.reset();
    s.m_Response.reset();
    // RsGetFieldValue prints this number for a CountResult field, so -1 marks that no count has
    // been taken, whereas 0 would read as a real count.
    s.m_RsCountedEntities = -1;
    s.hasCalledNew = false;
  }
  log_.Line("Resetting state flags");
  // Cleared before the operation is examined, because RqAddField and SGetJSON branch on
  // isQuerying. A call that fails further down therefore does not leave the session in the query
  // mode of an earlier request.
  s.isQuerying = false;
  s.queryingChangelog = false;
  s.countingEntities = false;
  s.queryEntityType = "";
  log_.Line("Determining operation type");
  std::optional<int32_t> code = OperationCode(withOperation);
  if (code && *code == kOpQuery) {
    s.op = kOpQuery;
    log_.Line("Preparing query request");
    // Only the query operation accepts this name. The entity list and the start time begin empty,
    // are filled by RqAddField, and are joined into the request text by RqExecute.
    if (ToLowerAscii(entity) == "changedatacapture") {
      s.isQuerying = true;
      s.queryingChangelog = true;
      s.queryEntityType = "ChangeDataCapture";
      s.cdcEntityList = "";
      s.cdcChangedSince = "";
    } else {
      s.query = QueryHead(entity);
      s.isQuerying = true;
      s.queryEntityType = entity;
      // Paging is held apart from the query text, so "startposition" and "maxresults" can be
      // changed at any time before RqExecute puts both into the text.
      s.startPos = 0;
      s.maxResultsNum = 500;
    }
    log_.Line("Query request prepared.");
  } else if (!code) {
    log_.Returning("ERROR - Invalid operation type specified.");
    SetError(errors::kInvalidOperation);
    return false;
  } else {
    s.op = *code;
    log_.Line("Loading non-query entity document for request");
    std::optional<std::string> type = RequestEntityType(entity);
    if (!type) {
      log_.Returning("ERROR - Invalid entity type specified.");
      // The name is valid with the query operation, so it gets an error of its own that points at
      // the operation rather than at the entity.
      if (ToLowerAscii(entity) == "changedatacapture")
        SetError(errors::kChangeDataCaptureNotQuery);
      else
        SetError(errors::kInvalidEntity);
      return false;
    }
    s.m_Request = std::make_unique<ZEVAJson>(*type);
    log_.Line("Request prepared.");
  }
  s.hasCalledNew = true;
  // The client holds the id and address of a send outside the document, so they are emptied here;
  // otherwise values from an earlier send would carry over into this request.
  s.oa2Wrapper->setSendInvoiceEmail("");
  s.oa2Wrapper->setSendInvoiceID("");
  log_.Returning("0");
  return true;
}

// Routes a field by the kind of request RqNew prepared: send settings go to the client, other
// non-query fields into the document, change-data-capture fields into the session, and query
// fields into the paging values or the WHERE clause. Field names handled here are compared without
// regard to case, while the document and the conditions receive the name as the caller wrote it.
bool QOFuncs::RqAddField(const std::string& field, const std::string& withValue) {
  SessionState& s = State();
  ClearError();
  qlog::Scope scope(log_, "RqAddField");
  s.requestWrite.Forget();  // a changed request is another write
  log_.Line("Preprocessing value to scrub special characters");
  std::string value = ScrubStringForInvalidCharacters(withValue);
  std::string lowerField = ToLowerAscii(field);
  // Logs the outcome and passes the flag through. It records no error, so a failing branch has to
  // call SetError before it.
  auto done = [&](bool ok, const std::string& text) {
    log_.Returning(text);
    return ok;
  };

  if (!s.isQuerying) {
    // A send takes nothing but "id" and "email". Both go to the client, so this branch comes
    // before the test for a loaded document and works without touching it.
    if (s.op == kOpSend) {
      if (lowerField == "id") {
        s.oa2Wrapper->setSendInvoiceID(value);
        return done(true, "0");
      }
      if (lowerField == "email") {
        s.oa2Wrapper->setSendInvoiceEmail(value);
        return done(true, "0");
      }
      log_.Line("ERROR - Invalid field for send operation");
      SetError(errors::kInvalidSendField);
      return done(false, "ERROR");
    }
    if (s.m_Request) {
      log_.Line("Adding field to non-query request.");
      // A field the document cannot store (no write cursor, or a parent that is no object) is a failure.
      if (!s.m_Request->AddFieldWithValue(field, value)) {
        SetError(errors::kFieldNotAdded, s.m_Request->GetStatus());
        return done(false, "ERROR");
      }
      return done(true, "0");
    }
    log_.Line("ERROR - No object loaded that can be modified.");
    SetError(errors::kNoObjectToModify);
    return done(false, "ERROR");
  }

  // Has to come before the general query handling, since RqNew sets isQuerying for a
  // change-data-capture request as well.
  if (s.queryingChangelog) {
    if (lowerField == "entitylist") {
      s.cdcEntityList = value;
      return done(true, "0");
    }
    if (lowerField == "changedsince") {
      s.cdcChangedSince = value;
      return done(true, "0");
    }
    SetError(errors::kInvalidCdcField);
    return done(false, "ERROR - Invalid field for CDC operation");
  }

  log_.Line("Request is querying. Adding value as query parameter.");
  // Replaces the whole query, including conditions added so far; conditions added afterwards build
  // on the new text. The parent::child notation becomes the dotted path of the query language, so
  // "MetaData::CreateTime" turns into "MetaData.CreateTime".
  if (lowerField == "querystring") {
    log_.Line("Field is QUERYSTRING; setting query to be the value.");
    s.query = value;
    text::ReplaceEvery(s.query, "::", ".");
    return done(true, "0");
  }
  if (lowerField == "startposition") {
    log_.Line("Setting Start Position field");
    // Text after the digits is ignored and text without leading digits counts as 0: "25 rows"
    // gives 25, "rows" gives 0. Neither is reported as an error.
    s.startPos = LeadingInteger(value);
    return done(true, "0");
  }
  if (lowerField == "maxresults") {
    log_.Line("Setting Max Results field");
    s.maxResultsNum = LeadingInteger(value);
    return done(true, "0");
  }

  log_.Line("Adding field to existing query string");
  QueryCondition condition;
  condition.field = field;
  condition.value = value;
  // The type is looked up by the query path of the field, while the condition keeps the name as it
  // was given.
  condition.type = QueryValueTypeNamed(DetermineType(QueryFieldPath(field)));
  // Used only to choose the log text below; AddQueryCondition works from the condition itself.
  const bool quoted = WrittenValueType(condition) == QueryValueType::kString;
  std::string next;
  switch (AddQueryCondition(s.query, condition, &next)) {
    // A condition that is already present counts as success, and the return here leaves s.query as
    // it was. The other two placements break out of the switch, and the text built in `next` then
    // replaces the query.
    case ConditionPlacement::kSkipped:
      log_.Line("Value already specified, skipping and returning.");
      return done(true, "0");
    case ConditionPlacement::kAppended:
      log_.Line("Value not yet specified, adding.");
      log_.Line(quoted ? "Appending string value to WHERE clause"
                       : "Appending non-string value to WHERE clause");
      break;
    case ConditionPlacement::kStartsWhere:
      log_.Line(quoted ? "Starting WHERE clause with string value"
                       : "Starting WHERE clause with non-string value");
      break;
  }
  s.query = next;
  return done(true, "0");
}

// Opens a related record inside the request document, so it needs m_Request; a query that has not
// been executed has none after RqNew. RqCloseRelatedRecord is its counterpart.
bool QOFuncs::RqAddRelatedRecord(const std::string& name) {
  SessionState& s = State();
  ClearError();
  qlog::Scope scope(log_, "RqAddRelatedRecord");
  s.requestWrite.Forget();  // a changed request is another write
  log_.Line("Adding related record...");
  // Starts as false so that an exception, which skips the assignment below, is still returned as a
  // failure.
  bool ok = false;
  if (!s.m_Request) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kAddRelatedNoRequest);
  } else {
    try {
      ok = s.m_Request->AddRelatedRecord(name);
      if (!ok) {
        // The document says why; the record names the failure in the document's words.
        SetError(errors::kRelatedNotAdded, s.m_Request->GetStatus());
      }
      log_.Returning(ok ? "0" : "ERROR - Failed to add related record");
    } catch (const std::exception&) {
      log_.Returning("ERROR - Unknown exception when adding related record");
      SetError(errors::kAddRelatedException);
    }
  }
  return ok;
}

// Handles a missing document, a refusal and an exception just as RqAddRelatedRecord does, each
// with its own error, and returns false for all three. The document itself tracks which related
// record is open.
bool QOFuncs::RqCloseRelatedRecord() {
  SessionState& s = State();
  ClearError();
  qlog::Scope scope(log_, "RqCloseRelatedRecord");
  s.requestWrite.Forget();  // a changed request is another write
  log_.Line("Closing related record...");
  bool ok = false;
  if (!s.m_Request) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kCloseRelatedNoRequest);
  } else {
    try {
      ok = s.m_Request->RqCloseRelatedRecord();
      if (!ok) SetError(errors::kRelatedNotClosed, s.m_Request->GetStatus());
      log_.Returning(ok ? "0" : "ERROR - Failed to close related record");
    } catch (const std::exception&) {
      log_.Returning("ERROR - Unknown exception when closing related record");
      SetError(errors::kCloseRelatedException);
    }
  }
  return ok;
}
