// Operations whose implementation has not landed in this build. Each fails honestly: the error record says
// "Not available in this build." and names the operation; nothing reports a success it did not earn.
#include "document/zeva_json.h"
#include "session/qo_funcs.h"

bool QOFuncs::UploadAttachment(const std::string&, const std::string&, const std::string&) {
  return NotAvailable("UploadAttachment");
}
bool QOFuncs::UploadAttachmentFromContainer(const std::vector<unsigned char>&, int32_t, const std::string&,
                                            const std::string&, const std::string&) {
  return NotAvailable("UploadAttachmentFromContainer");
}
bool QOFuncs::DownloadAttachment(const std::string&, const std::string&) {
  return NotAvailable("DownloadAttachment");
}
std::optional<std::vector<unsigned char>> QOFuncs::DownloadAttachmentToContainer(const std::string&,
                                                                                 std::string*) {
  NotAvailable("DownloadAttachmentToContainer");
  return std::nullopt;
}
bool QOFuncs::SSendInvoice(const std::string&, const std::string&) {
  return NotAvailable("SSendInvoice");
}
