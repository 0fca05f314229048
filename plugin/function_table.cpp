/*
 * Holds the one table that describes the external functions and finds a function's row from its
 * handler address. The table is built on first use and never changes afterwards, so the hashed
 * index can point straight at its rows. The frame hands in the handler on each call and takes the
 * argument bounds and the log name from the row it gets back. A new function therefore needs its
 * declaration, its row and its definition together: without the row, a framed function answers
 * every call with a parameter count error.
 */
#include "plugin/function_table.h"

#include <cstdint>

#include "plugin/functions.h"
#include "plugin/script_steps.h"

// The handlers, defined in plugin/*_functions.cpp.
QUILLMARK_FUNCTION(KVTL_Version);
// Its row promises to leave the error record alone, so it must not run in the frame that clears
// the record first: the failure it is asked to report would be gone before the body ran.
QUILLMARK_FUNCTION(KVTL_SGetStatus);
QUILLMARK_FUNCTION(KVTL_BeginSession);
// The row promises an unchanged error record on failure, which the clearing frame would break as
// well.
QUILLMARK_FUNCTION(KVTL_Authorize);
QUILLMARK_FUNCTION(KVTL_EndSession);
QUILLMARK_FUNCTION(KVTL_RqNew);
QUILLMARK_FUNCTION(KVTL_RqSetFieldValue);
QUILLMARK_FUNCTION(KVTL_RqAddRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RqCloseRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RqExecute);
QUILLMARK_FUNCTION(KVTL_RsOpenFirstRecord);
QUILLMARK_FUNCTION(KVTL_RsOpenNextRecord);
// Field reading is the busiest path through the frame, and each framed call looks up its row, so
// the cost of FindExternalFunction counts most here.
QUILLMARK_FUNCTION(KVTL_RsGetFirstFieldValue);
QUILLMARK_FUNCTION(KVTL_RsOpenFirstRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RsOpenNextRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RsCloseRelatedRecord);
QUILLMARK_FUNCTION(KVTL_SCountEntities);
// Documented as giving the same JSON text as KVTL_SGetJSON for the same kind, so a change to one
// of the two has to be carried over to the other.
QUILLMARK_FUNCTION(KVTL_SGetXML);
// The row promises that the log never shows the session string. Succeeded logs its text as it is,
// so the outcome needs a log text of its own or logOutcome turned off.
QUILLMARK_FUNCTION(KVTL_SSaveSessionInfo);
QUILLMARK_FUNCTION(KVTL_SLoadSessionInfo);
QUILLMARK_FUNCTION(KVTL_RsUseJSON);
QUILLMARK_FUNCTION(KVTL_RsUseXML);
QUILLMARK_FUNCTION(KVTL_RqUseJSON);
QUILLMARK_FUNCTION(KVTL_RqUseXML);
QUILLMARK_FUNCTION(KVTL_SGetJSON);
QUILLMARK_FUNCTION(KVTL_RefreshSession);
// Being unframed, it does not get the count check of Run. The row lets a call without an argument
// through, so the handler itself has to refuse it.
QUILLMARK_FUNCTION(KVTL_LogSet);
QUILLMARK_FUNCTION(KVTL_LogClear);
QUILLMARK_FUNCTION(KVTL_SSetMinorVersion);
QUILLMARK_FUNCTION(KVTL_SGetMinorVersion);
QUILLMARK_FUNCTION(KVTL_RqAddRequestToBatch);
QUILLMARK_FUNCTION(KVTL_RsOpenFirstBatchRecord);
QUILLMARK_FUNCTION(KVTL_RsOpenNextBatchRecord);
QUILLMARK_FUNCTION(KVTL_SClearBatchQueues);
// Three arguments are enough to pass the count check. Positions 3 and 4 then read as empty text
// through ParamArgument, so empty has to mean "not given" for both.
QUILLMARK_FUNCTION(KVTL_SUploadAttachment);
QUILLMARK_FUNCTION(KVTL_SDownloadAttachment);
QUILLMARK_FUNCTION(KVTL_SSendInvoice);

namespace {

// Every function may be evaluated on FileMaker Server and is shown in all of FileMaker's calculation
// dialogs.
const fmx::uint32 kFlags = fmx::kDisplayInAllDialogs | fmx::kMayEvaluateOnServer;  // 0xFF01

// The function reference's sections.
const char kSessionAndVersion[] = "Session and version";
// The section follows the subject and not the prefix of the name: KVTL_SCountEntities is listed
// under requests, KVTL_SGetJSON under responses.
const char kRequests[] = "Requests";
const char kResponses[] = "Responses";
const char kBatches[] = "Batches";
const char kAttachmentsAndInvoices[] = "Attachments and invoices";
// The rows of this section carry an empty log name, which does no harm only as long as their
// handlers stay out of the frame, since the frame would write that name in its ENTER and EXIT
// lines.
const char kLog[] = "Log";

// The two parameters no builder of plugin/script_steps.h makes: a list, and a calculation whose data type
// is written in lower case.
const char kVersionTypeList[] =
    "<parameter type=\"list\" showinline=\"true\" label=\"Version Type\" default=\"0\" ID=\"0\">"
    "<value ID=\"0\">Please Select</value><value ID=\"1\">Short</value><value ID=\"2\">Long</value>"
    "</parameter>";
// The adjacent literals join into a single parameter element. The space that ends the first piece
// keeps the label and datatype attributes apart.
const char kSessionStringParameter[] =
    "<parameter type=\"calc\" showinline=\"true\" label=\"Authorization Session String\" "
    "datatype=\"text\" ID=\"0\"/>";

}  // namespace

// Columns: id, name, minArgs, maxArgs, flags, arguments, description, step definition, log name, group,
// results, handler.
const std::vector<ExternalFunction>& ExternalFunctions() {
  // Built once, on the first call, and the language makes that first call safe between threads.
  // The braces fill the fields by position, so two neighbours of one type can be swapped without a
  // compile error: 1, 0 instead of 0, 1 for the bounds would make the frame refuse every argument
  // count, as no count is both at least 1 and at most 0. The ids may have gaps (187 is followed by
  // 189), so an id cannot serve as an index into the table.
  static const std::vector<ExternalFunction> table = {
      {150, "KVTL_Version", 0, 1, kFlags, "( { versionType } )",
       "Returns the plug-in's version: \"Short\" gives the number only, anything else the long text.",
       StepDefinition(kVersionTypeList), "KVTL_Version", kSessionAndVersion,
       "`3.0.1.3` when the argument begins with `S` or `s` (\"Short\"); `Quillmark Server 3.0.1.3` otherwise "
       "and without an argument. Leaves the error record alone.",
       KVTL_Version},
      {151, "KVTL_SGetStatus", 0, 0, kFlags, "()",
       "Returns the error record of the last failure: code, severity, message and source.", StepDefinition(),
       "KVTL_SGetStatus", kSessionAndVersion,
       "The error record of the last failure as `CODE: …` `SEVERITY: …` `MESSAGE: …` `SOURCE: …`, one a "
       "line. Leaves the error record alone, so it can be read after any `!!ERROR!!`.",
       KVTL_SGetStatus},
      {180, "KVTL_BeginSession", 0, 1, kFlags, "( { useSandbox } )",
       "Not available on FileMaker Server: load a saved session with KVTL_SLoadSessionInfo instead.",
       StepDefinition(BoolParameter("Use Sandbox Company", 0)), "KVTL_BeginSession", kSessionAndVersion,
       "Always `!!ERROR!!` (code -1000): the server edition takes its session only from a session info "
       "string.",
       KVTL_BeginSession},
      {181, "KVTL_Authorize", 1, 1, kFlags, "( authorizationSessionString )",
       "Returns 0 when a session has been loaded, !!ERROR!! otherwise.",
       StepDefinition(kSessionStringParameter), "KVTL_Authorize", kSessionAndVersion,
       "`0` when a session has been loaded; `!!ERROR!!` otherwise, with the error record unchanged.",
       KVTL_Authorize},
      {182, "KVTL_EndSession", 0, 0, kFlags, "()",
       "Clears the error record. The loaded session stays usable.", StepDefinition(), "KVTL_EndSession",
       kSessionAndVersion, "Always `0`; clears the error record.", KVTL_EndSession},
      {183, "KVTL_RqNew", 2, 2, kFlags, "( operation ; entityType )",
       "Starts a new request: an operation (Create, Update, Delete, Void, Send, Query, Report) on an entity "
       "type.",
       StepDefinition(CalcParameter("Operation", 0) + CalcParameter("Entity Type", 1)), "KVTL_RqNew",
       kRequests,
       "`0`; `!!ERROR!!` for an unknown operation (code -500) or, except in a query, an unknown entity type "
       "(code -501).",
       KVTL_RqNew},
      // Logs as KVTL_RqAddFieldWithValue: the log keeps the name that scripts and recorded logs know.
      {184, "KVTL_RqSetFieldValue", 2, 2, kFlags, "( fieldName ; fieldValue )",
       "Sets a field of the request, or adds a condition to a query.",
       StepDefinition(CalcParameter("Field Name", 0) + CalcParameter("Field Value", 1)),
       "KVTL_RqAddFieldWithValue", kRequests, "`0` or `!!ERROR!!`.", KVTL_RqSetFieldValue},
      {185, "KVTL_RqAddRelatedRecord", 1, 1, kFlags, "( recordType )",
       "Opens a related record (a line, an address) in the request; later fields go into it.",
       StepDefinition(CalcParameter("Record Type", 0)), "KVTL_RqAddRelatedRecord", kRequests,
       "`0` or `!!ERROR!!`.", KVTL_RqAddRelatedRecord},
      {186, "KVTL_RqCloseRelatedRecord", 0, 0, kFlags, "()",
       "Closes the related record opened last in the request.", StepDefinition(), "KVTL_RqCloseRelatedRecord",
       kRequests, "`0` or `!!ERROR!!`.", KVTL_RqCloseRelatedRecord},
      {187, "KVTL_RqExecute", 0, 0, kFlags, "()",
       "Sends the request (or the waiting batch) and loads the answer as the response.", StepDefinition(),
       "KVTL_RqExecute", kRequests,
       "`0` with the answer loaded as the response and its first record open; `!!ERROR!!` otherwise. A fault "
       "answer of the service becomes the response as well, so its fields can be read.",
       KVTL_RqExecute},
      {189, "KVTL_RsOpenFirstRecord", 0, 0, kFlags, "()", "Opens the first record of the response.",
       StepDefinition(), "KVTL_RsOpenFirstRecord", kResponses, "`0` or `!!ERROR!!`.", KVTL_RsOpenFirstRecord},
      {190, "KVTL_RsOpenNextRecord", 0, 0, kFlags, "()",
       "Opens the next record of the response; returns END after the last one.", StepDefinition(),
       "KVTL_RsOpenNextRecord", kResponses, "`0`, `END` after the last record, or `!!ERROR!!`.",
       KVTL_RsOpenNextRecord},
      {191, "KVTL_RsGetFirstFieldValue", 1, 1, kFlags, "( fieldName )",
       "Returns a field of the current record as text; parent::child reads a field of a member.",
       StepDefinition(CalcParameter("Field Name", 0)), "KVTL_RsGetFirstFieldValue", kResponses,
       "The field's value as text (empty when the record has no such field; dates and times in the system's "
       "formats); `!!ERROR!!` when no response is loaded or no record is open.",
       KVTL_RsGetFirstFieldValue},
      {192, "KVTL_RsOpenFirstRelatedRecord", 1, 1, kFlags, "( recordType )",
       "Opens the first related record (for example the first Line) of the current record.",
       StepDefinition(CalcParameter("Record Type", 0)), "KVTL_RsOpenFirstRelatedRecord", kResponses,
       "`0` or `!!ERROR!!`.", KVTL_RsOpenFirstRelatedRecord},
      {193, "KVTL_RsOpenNextRelatedRecord", 0, 0, kFlags, "()",
       "Opens the next related record; returns END after the last one.", StepDefinition(),
       "KVTL_RsOpenNextRelatedRecord", kResponses,
       "`0`, `END` after the last related record, or `!!ERROR!!`.", KVTL_RsOpenNextRelatedRecord},
      {194, "KVTL_RsCloseRelatedRecord", 0, 0, kFlags, "()",
       "Returns from a related record to the record that holds it.", StepDefinition(),
       "KVTL_RsCloseRelatedRecord", kResponses, "`0` or `!!ERROR!!`.", KVTL_RsCloseRelatedRecord},
      {195, "KVTL_SCountEntities", 1, 1, kFlags, "( entityType )",
       "Returns the number of records of an entity type in the company.",
       StepDefinition(CalcParameter("Entity Type", 0)), "KVTL_SCountEntities", kRequests,
       "The number of records, as a number; `!!ERROR!!` on failure.", KVTL_SCountEntities},
      {196, "KVTL_SGetXML", 1, 1, kFlags, "( xmlDocumentType )",
       "Returns the request or the response document (as JSON text).",
       StepDefinition(CalcParameter("XML Document Type", 0)), "KVTL_SGetXML", kResponses,
       "The same as `KVTL_SGetJSON` with the same kind: JSON text.", KVTL_SGetXML},
      {197, "KVTL_SSaveSessionInfo", 0, 0, kFlags, "()",
       "Returns the session info string of the loaded session, to be stored and loaded again later.",
       StepDefinition(), "KVTL_SSaveSessionInfo", kSessionAndVersion,
       "The session info string, to be stored and given to `KVTL_SLoadSessionInfo` later; `!!ERROR!!` (code "
       "-1000) when no session is loaded. The log never shows it.",
       KVTL_SSaveSessionInfo},
      {198, "KVTL_SLoadSessionInfo", 1, 1, kFlags, "( sessionInfoString )",
       "Loads a saved session, renews its access token when it has expired and tests it.",
       StepDefinition(CalcParameter("Session Info String", 0)), "KVTL_SLoadSessionInfo", kSessionAndVersion,
       "`0` when the session loaded and its token was accepted (an expired access token is renewed first); "
       "`!!ERROR!!` otherwise. The log never shows the string.",
       KVTL_SLoadSessionInfo},
      {200, "KVTL_RsUseJSON", 1, 1, kFlags, "( json )", "Uses a JSON document as the response.",
       StepDefinition(CalcParameter("JSON", 0)), "KVTL_RsUseJSON", kResponses,
       "`0`, or `!!ERROR!!` when the text is not a JSON document.", KVTL_RsUseJSON},
      {201, "KVTL_RsUseXML", 1, 1, kFlags, "( xml )", "Uses an XML document as the response.",
       StepDefinition(CalcParameter("XML", 0)), "KVTL_RsUseXML", kResponses,
       "`0`, or `!!ERROR!!` when the text is not an XML document.", KVTL_RsUseXML},
      {202, "KVTL_RqUseJSON", 1, 1, kFlags, "( json )", "Uses a JSON document as the request.",
       StepDefinition(CalcParameter("JSON", 0)), "KVTL_RqUseJSON", kRequests,
       "`0`, or `!!ERROR!!` when the text is not a JSON document.", KVTL_RqUseJSON},
      {203, "KVTL_RqUseXML", 1, 1, kFlags, "( xml )", "Uses an XML document as the request.",
       StepDefinition(CalcParameter("XML", 0)), "KVTL_RqUseXML", kRequests,
       "`0`, or `!!ERROR!!` when the text is not an XML document.", KVTL_RqUseXML},
      {204, "KVTL_SGetJSON", 1, 1, kFlags, "( jsonType )",
       "Returns the request, response or batch document as JSON text.",
       StepDefinition(CalcParameter("JSON Type", 0)), "KVTL_SGetJSON", kResponses,
       "The document as JSON text: `rq` (or `request`) the request being composed, `rs` (or `response`) the "
       "last answer received, `batchrequest` and `batchresponse` the batches; `No request loaded.` or `No "
       "response loaded.` when there is none; empty for any other kind.",
       KVTL_SGetJSON},
      {206, "KVTL_RefreshSession", 0, 0, kFlags, "()", "Renews the access token of the loaded session.",
       StepDefinition(), "KVTL_RefreshSession", kSessionAndVersion,
       "`0` when the access token was renewed; `!!ERROR!!` otherwise (code -1000 without a loaded session).",
       KVTL_RefreshSession},
      // The two log functions are not framed: they write no lines, so they have no log name.
      {207, "KVTL_LogSet", 0, 1, kFlags, "( enableLog )", "Turns the diagnostic log on or off.",
       StepDefinition(BoolParameter("Enable Log", 0)), "", kLog,
       "`0`. It needs its argument although FileMaker allows none: without it the result is `!!ERROR!!` "
       "(code -3).",
       KVTL_LogSet},
      {208, "KVTL_LogClear", 0, 0, kFlags, "()", "Empties the diagnostic log.", StepDefinition(), "", kLog,
       "`0`; `!!ERROR!!` (code -200) when the log is off.", KVTL_LogClear},
      // The minor-version pair logs with a "Do_" prefix: the log keeps the names that scripts and recorded
      // logs know.
      {209, "KVTL_SSetMinorVersion", 1, 1, kFlags, "( minorVersion )",
       "Sets the minor version of the accounting API sent with every request.",
       StepDefinition(CalcParameter("Minor Version", 0, LabelPosition::kFirst)), "Do_KVTL_SSetMinorVersion",
       kSessionAndVersion, "Always `0`.", KVTL_SSetMinorVersion},
      {210, "KVTL_SGetMinorVersion", 0, 0, kFlags, "()", "Returns the minor version of the accounting API.",
       StepDefinition(), "Do_KVTL_SGetMinorVersion", kSessionAndVersion,
       "The minor version, `55` until one is set.", KVTL_SGetMinorVersion},
      {211, "KVTL_RqAddRequestToBatch", 0, 0, kFlags, "()",
       "Adds the composed request to the batch that KVTL_RqExecute sends next.", StepDefinition(),
       "KVTL_RqAddRequestToBatch", kBatches, "`0` or `!!ERROR!!`.", KVTL_RqAddRequestToBatch},
      {212, "KVTL_RsOpenFirstBatchRecord", 0, 0, kFlags, "()",
       "Makes the answer to the first batch item the response.", StepDefinition(),
       "KVTL_RsOpenFirstBatchRecord", kBatches, "`0` or `!!ERROR!!`.", KVTL_RsOpenFirstBatchRecord},
      {213, "KVTL_RsOpenNextBatchRecord", 0, 0, kFlags, "()",
       "Makes the answer to the next batch item the response.", StepDefinition(),
       "KVTL_RsOpenNextBatchRecord", kBatches, "`0` or `!!ERROR!!`.", KVTL_RsOpenNextBatchRecord},
      {214, "KVTL_SClearBatchQueues", 1, 1, kFlags, "( queueType )",
       "Empties the request batch, the response batch, or both.",
       StepDefinition(CalcParameter("Queue Type", 0, LabelPosition::kFirst)), "KVTL_SClearBatchQueues",
       kBatches, "`0` or `!!ERROR!!`.", KVTL_SClearBatchQueues},
      {215, "KVTL_SUploadAttachment", 3, 5, kFlags,
       "( forEntityType ; entityID ; attachableSource { ; sourceFromContainer ; fileName } )",
       "Uploads a file or container data as an attachment of a record.",
       StepDefinition(CalcParameter("For Entity Type", 0, LabelPosition::kFirst) +
                      CalcParameter("Entity ID", 1, LabelPosition::kFirst) +
                      CalcParameter("Attachable Source", 2, LabelPosition::kFirst) +
                      BoolParameter("Source From Container", 3, LabelPosition::kFirst) +
                      CalcParameter("File Name (Optional)", 4, LabelPosition::kFirst)),
       "KVTL_SUploadAttachment", kAttachmentsAndInvoices, "`0` or `!!ERROR!!`.", KVTL_SUploadAttachment},
      {216, "KVTL_SDownloadAttachment", 2, 3, kFlags, "( attachableID { ; filePath ; saveToContainer } )",
       "Downloads an attachment to a file or as container data.",
       StepDefinition(CalcParameter("Attachable ID", 0, LabelPosition::kFirst) +
                      CalcParameter("File Path (Optional)", 1, LabelPosition::kFirst) +
                      BoolParameter("Save to Container", 2, LabelPosition::kFirst)),
       "KVTL_SDownloadAttachment", kAttachmentsAndInvoices,
       "`0` when saved to a file; the file as container data when saved to a container; `!!ERROR!!` on "
       "failure.",
       KVTL_SDownloadAttachment},
      {217, "KVTL_SSendInvoice", 2, 2, kFlags, "( invoiceID ; recipientEmail )",
       "Has QuickBooks Online e-mail an invoice to an address.",
       StepDefinition(CalcParameter("Invoice ID", 0, LabelPosition::kFirst) +
                      CalcParameter("Recipient Email", 1, LabelPosition::kFirst)),
       "KVTL_SSendInvoice", kAttachmentsAndInvoices, "`0` or `!!ERROR!!`.", KVTL_SSendInvoice},
  };
  // Handed out by reference because the index and the frame keep pointers into these rows.
  // Pointers into a copy of the vector would dangle once the copy is gone.
  return table;
}

namespace {

// The rows by their handler, hashed on its address.
class RowsByHandler {
 public:
  // Asking for the table here builds it if nobody has yet, so the index does not depend on an
  // earlier call to ExternalFunctions.
  RowsByHandler() {
    // The row has to be bound by reference: a copy would make the index store the address of a
    // loop variable that is gone after each turn.
    for (const ExternalFunction& row : ExternalFunctions()) {
      // When the home slot is taken, the row moves on to the next free one, wrapping from 127 to
      // 0. Should two rows name the same handler, the earlier one sits first on that path and is
      // the one found.
      size_t slot = SlotOf(row.handler);
      while (slots_[slot] != nullptr) slot = (slot + 1) % kSlots;
      slots_[slot] = &row;
    }
  }
  const ExternalFunction* Find(fmx::ExtPluginType handler) const {
    // Follows the same path as the insertion. An empty slot ends the search, because a row with
    // this home slot would have been put there at the latest; this holds as rows are never
    // removed. The 37 rows leave 91 slots empty, so an unknown handler ends the loop too.
    for (size_t slot = SlotOf(handler); slots_[slot] != nullptr; slot = (slot + 1) % kSlots) {
      // The whole address is compared, since different handlers can share a home slot or be pushed
      // into each other's path.
      if (slots_[slot]->handler == handler) return slots_[slot];
    }
    // The frame turns this null into a parameter count error, so callers have to test for it
    // before using the row.
    return nullptr;
  }

 private:
  // Tied to the shift in SlotOf: 128 is 2 to the 7th, and shifting 64 bits right by 57 leaves 7
  // bits, 0 to 127. With fewer slots and the same shift, a home slot could lie outside the array;
  // with more, the upper ones would never be a home slot.
  static constexpr size_t kSlots = 128;  // more than twice the functions
  static size_t SlotOf(fmx::ExtPluginType handler) {
    // Function addresses tend to be aligned, so their low bits alone would crowd the rows into few
    // slots. The multiplication wraps at 64 bits, which is well defined for unsigned values, and
    // carries the low bits up into the top seven that are kept: addresses 16 and 32 give slots 113
    // and 99.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(handler) * 0x9E3779B97F4A7C15ull) >> 57);
  }
  // The initializer sets each slot to null, the mark for "empty" that both the insertion and the
  // search stop at.
  const ExternalFunction* slots_[kSlots] = {};
};

}  // namespace

const ExternalFunction* FindExternalFunction(fmx::ExtPluginType handler) {
  // Filled on the first lookup and only read after that, so later lookups need no lock. If
  // building the table throws, the static stays unbuilt and the next call tries again; in the
  // frame, such an exception lands in the outer catch of Run, which leaves the result as it is.
  static const RowsByHandler index;
  // The pointer leads into the static table and not into the index, so the frame can go on using
  // the row's log name after the lookup, even while it handles an exception from the body.
  return index.Find(handler);
}
