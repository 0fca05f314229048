// Request composition, document loading, execution and counting.
#include "plugin/frame.h"
#include "plugin/functions.h"
#include "plugin/globals.h"
#include "plugin/padded_argument.h"
#include "plugin/value_conversion.h"
#include "session/qo_funcs.h"

// The script passes Operation first and Entity second, but qoFuncs->RqNew takes the entity first.
// Keep the swap here, since both are plain strings and the compiler would accept either order.
QUILLMARK_FUNCTION(KVTL_RqNew) {
  return FramedKeepingErrorRecord(KVTL_RqNew, env, args, result, [&] {
    std::string operation = ParamArgument(args, 0, "Operation");
    std::string entity = ParamArgument(args, 1, "Entity");
    return Either(qoFuncs->RqNew(entity, operation), "0", "ERROR - Could not create new request");
  });
}

// Reads the second argument twice: as text, and as the raw value from args.At(1), because
// ConvertFieldValue needs FileMaker's own date or timestamp to rewrite it. A date of 5 March 2024
// for a field named TxnDate is added as 2024-03-05, while a field with neither "date" nor "time"
// in its name keeps its text.
QUILLMARK_FUNCTION(KVTL_RqSetFieldValue) {
  return FramedKeepingErrorRecord(KVTL_RqSetFieldValue, env, args, result, [&] {
    std::string field = ParamArgument(args, 0, "FieldName");
    std::string value = ParamArgument(args, 1, "Value");
    std::string converted = ConvertFieldValue(field, value, args.At(1));
    return Either(qoFuncs->RqAddField(field, converted), "0", "ERROR - Could not add field");
  });
}

QUILLMARK_FUNCTION(KVTL_RqAddRelatedRecord) {
  return FramedKeepingErrorRecord(KVTL_RqAddRelatedRecord, env, args, result, [&] {
    std::string type = ParamArgument(args, 0, "RecordType");
    return Either(qoFuncs->RqAddRelatedRecord(type), "0", "ERROR - Could not add related record");
  });
}

QUILLMARK_FUNCTION(KVTL_RqCloseRelatedRecord) {
  return FramedKeepingErrorRecord(KVTL_RqCloseRelatedRecord, env, args, result, [&] {
    return Either(qoFuncs->RqCloseRelatedRecord(), "0", "ERROR - Could not close related record");
  });
}

QUILLMARK_FUNCTION(KVTL_RqUseJSON) {
  return FramedKeepingErrorRecord(KVTL_RqUseJSON, env, args, result, [&] {
    std::string json = PaddedParamArgument(args, 0, "JSON");
    // The tag "rq" makes the document the request. KVTL_RsUseJSON hands the same loader "rs" for
    // the response, so the tag must match the function.
    return Either(qoFuncs->LoadJSONDoc(json, "rq"), "0",
                  "ERROR - Could not use JSON document as the request");
  });
}

QUILLMARK_FUNCTION(KVTL_RqUseXML) {
  return FramedKeepingErrorRecord(KVTL_RqUseXML, env, args, result, [&] {
    std::string xml = ParamArgument(args, 0, "XML");
    return Either(qoFuncs->LoadXMLDoc(xml, "rq"), "0", "ERROR - Could not use XML document as the request");
  });
}

QUILLMARK_FUNCTION(KVTL_RqExecute) {
  return FramedKeepingErrorRecord(KVTL_RqExecute, env, args, result, [&] {
    return Either(qoFuncs->RqExecute(), "0", "ERROR - Could not execute the request");
  });
}

QUILLMARK_FUNCTION(KVTL_SCountEntities) {
  return FramedKeepingErrorRecord(KVTL_SCountEntities, env, args, result, [&] {
    std::string entity = ParamArgument(args, 0, "EntityType");
    int32_t count = qoFuncs->RqGetCountForEntity(entity);
    // -1 is the failure mark, so a count of 0 is still a success.
    if (count == -1) return Failed("ERROR - Could not count entities");
    Outcome outcome = Succeeded(std::to_string(count) + " entities found");
    // The outcome carries both forms: for 12 entities, the text "12 entities found" and the number
    // 12, with isNumber marking it as numeric.
    outcome.isNumber = true;
    outcome.number = count;
    return outcome;
  });
}
