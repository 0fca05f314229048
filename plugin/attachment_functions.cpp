// Attachments and invoice sending.
#include <algorithm>
#include <cstdint>

#include "platform/bundle/settings.h"
#include "plugin/container.h"
#include "plugin/frame.h"
#include "plugin/functions.h"
#include "plugin/globals.h"
#include "plugin/value_conversion.h"
#include "qbo/exchange.h"
#include "session/qo_funcs.h"

namespace {

// Turns the plain success flag of an operation into the function's result; the uploads and the
// download to a path end here.
Outcome ZeroOrError(bool ok) {
  return ok ? Succeeded("0") : Outcome{"!!ERROR!!", "ERROR"};
}

}  // namespace

// Arguments in order: entity type, entity ID, the container or file path, the flag that says which
// of the two it is, and an optional file name used only with a container.
QUILLMARK_FUNCTION(KVTL_SUploadAttachment) {
  return FramedClearingErrorRecord(KVTL_SUploadAttachment, env, args, result, [&] {
    std::string entityType = ParamArgument(args, 0, "entityType");
    std::string entityID = ParamArgument(args, 1, "entityID");
    // Read ahead of argument 2, because it decides whether that argument is taken as binary data
    // or as a path.
    bool fromContainer = UpperCaseFlag(ReadTextArgument(args, 3));
    PluginLog().Param("bIsContainer", fromContainer ? "True" : "False");
    if (fromContainer) {
      const fmx::BinaryData& container = args.At(2).GetBinaryData();
      // A missing value does not end the call: it is logged, the file name is still worked out,
      // and the empty optional is passed on to the upload.
      std::optional<std::vector<unsigned char>> bytes =
          ContainerFileBytes(container, UploadMaxBytes(platform::Settings::Current()));
      PluginLog().Param("attachableSource", bytes ? "Binary data" : "ERROR - No binary data loated!");
      // A missing fifth argument and an empty one are treated alike.
      std::string fileName = ReadTextArgument(args, 4).value_or("");
      // Without a fifth argument the container's own file name is used.
      if (fileName.empty()) fileName = ContainerFileName(container);
      PluginLog().Param("fileName", fileName);
      PluginLog().Line("Uploading attachment data to QBO...");
      // No bytes reach the operation as none, which it refuses with its own error; a file of no bytes is
      // uploaded as such.
      const int32_t size = bytes ? static_cast<int32_t>(std::min<size_t>(bytes->size(), INT32_MAX)) : 0;
      return ZeroOrError(qoFuncs->UploadAttachmentFromContainer(bytes, size, fileName, entityType, entityID));
    }
    std::string path = ParamArgument(args, 2, "filePath");
    PluginLog().Line("Uploading attachment file to QBO...");
    return ZeroOrError(qoFuncs->UploadAttachment(path, entityType, entityID));
  });
}

// Arguments in order: attachable ID, file path, and the flag for a container result. With the flag
// set, the path argument is never read.
QUILLMARK_FUNCTION(KVTL_SDownloadAttachment) {
  return FramedClearingErrorRecord(KVTL_SDownloadAttachment, env, args, result, [&] {
    std::string attachableID = ParamArgument(args, 0, "attachableID");
    bool toContainer = UpperCaseFlag(ReadTextArgument(args, 2));
    PluginLog().Param("bSaveToContainer", toContainer ? "True" : "False");
    if (toContainer) {
      PluginLog().Line("Downloading attachment to container data...");
      // Handed to the download by pointer to receive the name that the returned container is then
      // built with.
      std::string fileName;
      std::optional<std::vector<unsigned char>> bytes =
          qoFuncs->DownloadAttachmentToContainer(attachableID, &fileName);
      // Must come before `*bytes` is used below; a failed download returns the error pair without
      // a container.
      if (!bytes) {
        PluginLog().Line("ERROR - Download failed.");
        return Outcome{"!!ERROR!!", "ERROR"};
      }
      PluginLog().Line("Attachment downloaded. Storing data in FILE stream for return to FileMaker.");
      // The outcome carries this fixed text as well as the container that is attached next.
      Outcome outcome = Succeeded("Binary Data Returned");
      outcome.container = MakeFileContainer(*bytes, fileName);
      return outcome;
    }
    std::string path = ParamArgument(args, 1, "filePath");
    PluginLog().Line("Downloading attachment to file path...");
    return ZeroOrError(qoFuncs->DownloadAttachment(attachableID, path));
  });
}

// Passes the invoice ID and the recipient on as read, and reports only whether the sending
// succeeded.
QUILLMARK_FUNCTION(KVTL_SSendInvoice) {
  return FramedClearingErrorRecord(KVTL_SSendInvoice, env, args, result, [&] {
    std::string invoiceID = ParamArgument(args, 0, "invoiceID");
    std::string toEmail = ParamArgument(args, 1, "toEmail");
    bool ok = qoFuncs->SSendInvoice(invoiceID, toEmail);
    // Built by hand instead of through ZeroOrError: on failure both fields hold "!!ERROR!!", where
    // that helper puts "ERROR" in the second.
    return Outcome{ok ? "0" : "!!ERROR!!", ok ? "0" : "!!ERROR!!"};
  });
}
