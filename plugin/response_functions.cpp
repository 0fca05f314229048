// Walking the response, reading fields, loading response documents and returning documents as text.
#include "plugin/frame.h"
#include "plugin/functions.h"
#include "plugin/globals.h"
#include "plugin/padded_argument.h"
#include "plugin/value_conversion.h"
#include "session/qo_funcs.h"

QUILLMARK_FUNCTION(KVTL_RsOpenFirstRecord) {
  return FramedKeepingErrorRecord(KVTL_RsOpenFirstRecord, env, args, result, [&] {
    return Either(qoFuncs->RsOpenFirstRecord(), "0", "ERROR - Could not open first record");
  });
}

// Steps to the next record with three possible answers: an error text, "END" or "0". A script loop
// has to test for "END" as well as for errors, because running off the list is not reported as a
// failure.
QUILLMARK_FUNCTION(KVTL_RsOpenNextRecord) {
  return FramedKeepingErrorRecord(KVTL_RsOpenNextRecord, env, args, result, [&] {
    if (!qoFuncs->RsOpenNextRecord()) return Failed("ERROR - Could not open next record");
    // Asked after the step, since it is the step that can reach the end. A true answer from
    // RsOpenNextRecord therefore does not yet mean that there is a record to read.
    if (qoFuncs->AtEndOfList()) return Outcome{"END", "At end of list now"};
    return Succeeded("0");
  });
}

// Has no error text of its own: whatever RsGetFieldValue answers is passed on as a success.
QUILLMARK_FUNCTION(KVTL_RsGetFirstFieldValue) {
  return FramedKeepingErrorRecord(KVTL_RsGetFirstFieldValue, env, args, result, [&] {
    std::string field = ParamArgument(args, 0, "FieldName");
    return Succeeded(qoFuncs->RsGetFieldValue(field));
  });
}

QUILLMARK_FUNCTION(KVTL_RsOpenFirstRelatedRecord) {
  return FramedKeepingErrorRecord(KVTL_RsOpenFirstRelatedRecord, env, args, result, [&] {
    std::string type = ParamArgument(args, 0, "RecordType");
    return Either(qoFuncs->RsOpenFirstRelatedRecord(type), "0",
                  "ERROR - Could not open first related record");
  });
}

// Follows the same protocol as KVTL_RsOpenNextRecord, one level down, and asks the same
// AtEndOfList. The question therefore has to come straight after the related step it is about.
QUILLMARK_FUNCTION(KVTL_RsOpenNextRelatedRecord) {
  return FramedKeepingErrorRecord(KVTL_RsOpenNextRelatedRecord, env, args, result, [&] {
    if (!qoFuncs->RsOpenNextRelatedRecord()) return Failed("ERROR - Could not open next related record");
    if (qoFuncs->AtEndOfList()) return Outcome{"END", "At the end of the list"};
    return Succeeded("0");
  });
}

QUILLMARK_FUNCTION(KVTL_RsCloseRelatedRecord) {
  return FramedKeepingErrorRecord(KVTL_RsCloseRelatedRecord, env, args, result, [&] {
    return Either(qoFuncs->RsCloseRelatedRecord(), "0", "ERROR - Could not close related record");
  });
}

QUILLMARK_FUNCTION(KVTL_RsUseJSON) {
  return FramedKeepingErrorRecord(KVTL_RsUseJSON, env, args, result, [&] {
    const std::string json = PaddedParamArgument(args, 0, "JSON");
    // Loads under the tag "rs", so the document takes the place of a response and no request is
    // sent here.
    return Either(qoFuncs->LoadJSONDoc(json, "rs"), "0", "ERROR - Could not load JSON document as response");
  });
}

QUILLMARK_FUNCTION(KVTL_RsUseXML) {
  return FramedKeepingErrorRecord(KVTL_RsUseXML, env, args, result, [&] {
    std::string xml = ParamArgument(args, 0, "XML");
    return Either(qoFuncs->LoadXMLDoc(xml, "rs"), "0", "ERROR - Could nod load XML document as response");
  });
}

// Passes the requested kind on unchecked and reports success whatever text comes back;
// KVTL_SGetJSON does the same for JSON.
QUILLMARK_FUNCTION(KVTL_SGetXML) {
  return FramedKeepingErrorRecord(KVTL_SGetXML, env, args, result, [&] {
    std::string kind = ParamArgument(args, 0, "Type");
    return Succeeded(qoFuncs->SGetXML(kind));
  });
}

QUILLMARK_FUNCTION(KVTL_SGetJSON) {
  return FramedKeepingErrorRecord(KVTL_SGetJSON, env, args, result, [&] {
    std::string kind = ParamArgument(args, 0, "Type");
    return Succeeded(qoFuncs->SGetJSON(kind));
  });
}
