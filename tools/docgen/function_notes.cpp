/*
 * Holds hand-written text for the function reference as two constant tables: the section titles in
 * the order they are listed, and per function a name, a section and a Markdown text on what it
 * returns. A function is tied to its section only by the title string, so the tables have to agree
 * letter for letter. Both tables are built on first use and handed out by const reference, so they
 * can be asked for in either order and callers share one copy.
 */
#include "tools/docgen/function_notes.h"

namespace docgen {

// The position in this vector is the position of the section, so moving a title moves its whole
// section. Renaming one means changing the same string in the entries of AllFunctionNotes(), for
// example the two that say "Log"; the compiler does not notice a mismatch.
const std::vector<std::string>& GroupOrder() {
  // A function-local static is initialized once, on the first call, even when threads race for it.
  // It lives until the program ends, so the returned reference may be kept.
  static const std::vector<std::string> groups = {
      "Session and version", "Requests", "Responses", "Batches", "Attachments and invoices", "Log"};
  return groups;
}

// An entry holds plain pointers to string literals, which exist for the whole run, so copying an
// entry copies no text and the copy stays valid. The entries stand in runs that follow the order
// of GroupOrder(): first the session functions, last the two for the log.
const std::vector<FunctionNotes>& AllFunctionNotes() {
  // The three strings of an entry are matched to name, group and results by position alone, and
  // since they share one type, swapped strings would still compile. Adjacent literals are joined
  // with nothing between them, so the space belongs inside the quotes: "otherwise " "and "
  // "without an argument" reads "otherwise and without an argument". A comma between two such
  // pieces would make them separate fields. Backticks mark text that a script sees literally, such
  // as `0` or `!!ERROR!!`.
  static const std::vector<FunctionNotes> notes = {
      {"KVTL_Version", "Session and version",
       "`3.0.1.3` when the argument begins with `S` or `s` (\"Short\"); `Quillmark Server 3.0.1.3` otherwise "
       "and "
       "without an argument. Leaves the error record alone."},
      {"KVTL_SGetStatus", "Session and version",
       "The error record of the last failure as `CODE: …` `SEVERITY: …` `MESSAGE: …` `SOURCE: …`, one a "
       "line. "
       "Leaves the error record alone, so it can be read after any `!!ERROR!!`."},
      {"KVTL_BeginSession", "Session and version",
       "Always `!!ERROR!!` (code -1000): the server edition takes its session only from a session info "
       "string."},
      {"KVTL_Authorize", "Session and version",
       "`0` when a session has been loaded; `!!ERROR!!` otherwise, with the error record unchanged."},
      {"KVTL_EndSession", "Session and version", "Always `0`; clears the error record."},
      {"KVTL_RefreshSession", "Session and version",
       "`0` when the access token was renewed; `!!ERROR!!` otherwise (code -1000 without a loaded session)."},
      {"KVTL_SSaveSessionInfo", "Session and version",
       "The session info string, to be stored and given to `KVTL_SLoadSessionInfo` later; `!!ERROR!!` (code "
       "-1000) when no session is loaded. The log never shows it."},
      {"KVTL_SLoadSessionInfo", "Session and version",
       "`0` when the session loaded and its token was accepted (an expired access token is renewed first); "
       "`!!ERROR!!` otherwise. The log never shows the string."},
      {"KVTL_SSetMinorVersion", "Session and version", "Always `0`."},
      {"KVTL_SGetMinorVersion", "Session and version", "The minor version, `55` until one is set."},
      {"KVTL_RqNew", "Requests",
       "`0`; `!!ERROR!!` for an unknown operation (code -500) or, except in a query, an unknown entity type "
       "(code -501)."},
      {"KVTL_RqSetFieldValue", "Requests", "`0` or `!!ERROR!!`."},
      {"KVTL_RqAddRelatedRecord", "Requests", "`0` or `!!ERROR!!`."},
      {"KVTL_RqCloseRelatedRecord", "Requests", "`0` or `!!ERROR!!`."},
      {"KVTL_RqUseJSON", "Requests", "`0`, or `!!ERROR!!` when the text is not a JSON document."},
      {"KVTL_RqUseXML", "Requests", "`0`, or `!!ERROR!!` when the text is not an XML document."},
      {"KVTL_RqExecute", "Requests",
       "`0` with the answer loaded as the response and its first record open; `!!ERROR!!` otherwise. A fault "
       "answer of the service becomes the response as well, so its fields can be read."},
      {"KVTL_SCountEntities", "Requests", "The number of records, as a number; `!!ERROR!!` on failure."},
      {"KVTL_RsOpenFirstRecord", "Responses", "`0` or `!!ERROR!!`."},
      {"KVTL_RsOpenNextRecord", "Responses", "`0`, `END` after the last record, or `!!ERROR!!`."},
      {"KVTL_RsGetFirstFieldValue", "Responses",
       "The field's value as text (empty when the record has no such field; dates and times in the "
       "system's formats); `!!ERROR!!` when no response is loaded or no record is open."},
      {"KVTL_RsOpenFirstRelatedRecord", "Responses", "`0` or `!!ERROR!!`."},
      {"KVTL_RsOpenNextRelatedRecord", "Responses",
       "`0`, `END` after the last related record, or `!!ERROR!!`."},
      {"KVTL_RsCloseRelatedRecord", "Responses", "`0` or `!!ERROR!!`."},
      {"KVTL_RsUseJSON", "Responses", "`0`, or `!!ERROR!!` when the text is not a JSON document."},
      {"KVTL_RsUseXML", "Responses", "`0`, or `!!ERROR!!` when the text is not an XML document."},
      {"KVTL_SGetJSON", "Responses",
       "The document as JSON text: `rq` (or `request`) the request being composed, `rs` (or `response`) the "
       "last answer received, `batchrequest` and `batchresponse` the batches; `No request loaded.` or `No "
       "response loaded.` when there is none; empty for any other kind."},
      {"KVTL_SGetXML", "Responses", "The same as `KVTL_SGetJSON` with the same kind: JSON text."},
      {"KVTL_RqAddRequestToBatch", "Batches", "`0` or `!!ERROR!!`."},
      {"KVTL_RsOpenFirstBatchRecord", "Batches", "`0` or `!!ERROR!!`."},
      {"KVTL_RsOpenNextBatchRecord", "Batches", "`0` or `!!ERROR!!`."},
      {"KVTL_SClearBatchQueues", "Batches", "`0` or `!!ERROR!!`."},
      {"KVTL_SUploadAttachment", "Attachments and invoices", "`0` or `!!ERROR!!`."},
      {"KVTL_SDownloadAttachment", "Attachments and invoices",
       "`0` when saved to a file; the file as container data when saved to a container; `!!ERROR!!` on "
       "failure."},
      {"KVTL_SSendInvoice", "Attachments and invoices", "`0` or `!!ERROR!!`."},
      {"KVTL_LogSet", "Log",
       "`0`. It needs its argument although FileMaker allows none: without it the result is `!!ERROR!!` "
       "(code -3)."},
      {"KVTL_LogClear", "Log", "`0`; `!!ERROR!!` (code -200) when the log is off."},
  };
  return notes;
}

}  // namespace docgen
