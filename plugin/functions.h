// The external functions, one per id, with FileMaker's external-function signature. Each is a thin noexcept
// adapter: read the arguments, call one controller operation, turn its outcome into FileMaker's result.
#pragma once

#include "platform/fmx/expr_env.h"

// Only `args` and `result` are read: FileMaker's id and environment are part of the signature.
#define QUILLMARK_FUNCTION(name)                                                                  \
  fmx::errcode name([[maybe_unused]] fmx::int16 funcId, [[maybe_unused]] const fmx::ExprEnv& env, \
                    [[maybe_unused]] const fmx::DataVect& args, fmx::Data& result) noexcept

QUILLMARK_FUNCTION(KVTL_Version);
QUILLMARK_FUNCTION(KVTL_SGetStatus);
QUILLMARK_FUNCTION(KVTL_BeginSession);
QUILLMARK_FUNCTION(KVTL_Authorize);
QUILLMARK_FUNCTION(KVTL_EndSession);
QUILLMARK_FUNCTION(KVTL_RqNew);
QUILLMARK_FUNCTION(KVTL_RqSetFieldValue);
QUILLMARK_FUNCTION(KVTL_RqAddRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RqCloseRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RqExecute);
QUILLMARK_FUNCTION(KVTL_RsOpenFirstRecord);
QUILLMARK_FUNCTION(KVTL_RsOpenNextRecord);
QUILLMARK_FUNCTION(KVTL_RsGetFirstFieldValue);
QUILLMARK_FUNCTION(KVTL_RsOpenFirstRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RsOpenNextRelatedRecord);
QUILLMARK_FUNCTION(KVTL_RsCloseRelatedRecord);
QUILLMARK_FUNCTION(KVTL_SCountEntities);
QUILLMARK_FUNCTION(KVTL_SGetXML);
QUILLMARK_FUNCTION(KVTL_SSaveSessionInfo);
QUILLMARK_FUNCTION(KVTL_SLoadSessionInfo);
QUILLMARK_FUNCTION(KVTL_RsUseJSON);
QUILLMARK_FUNCTION(KVTL_RsUseXML);
QUILLMARK_FUNCTION(KVTL_RqUseJSON);
QUILLMARK_FUNCTION(KVTL_RqUseXML);
QUILLMARK_FUNCTION(KVTL_SGetJSON);
QUILLMARK_FUNCTION(KVTL_RefreshSession);
QUILLMARK_FUNCTION(KVTL_LogSet);
QUILLMARK_FUNCTION(KVTL_LogClear);
QUILLMARK_FUNCTION(KVTL_SSetMinorVersion);
QUILLMARK_FUNCTION(KVTL_SGetMinorVersion);
QUILLMARK_FUNCTION(KVTL_RqAddRequestToBatch);
QUILLMARK_FUNCTION(KVTL_RsOpenFirstBatchRecord);
QUILLMARK_FUNCTION(KVTL_RsOpenNextBatchRecord);
QUILLMARK_FUNCTION(KVTL_SClearBatchQueues);
QUILLMARK_FUNCTION(KVTL_SUploadAttachment);
QUILLMARK_FUNCTION(KVTL_SDownloadAttachment);
QUILLMARK_FUNCTION(KVTL_SSendInvoice);
