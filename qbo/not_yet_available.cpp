// Network operations of the API client whose implementation has not landed in this build. Each fails
// honestly with a readable error and sends nothing.
#include "qbo/oauth2_wrapper.h"

bool OAuth2Wrapper::UploadAttachment(std::string*, const std::string&, const std::string&,
                                     const std::string&) {
  return NotAvailable("UploadAttachment");
}
bool OAuth2Wrapper::UploadAttachmentData(std::string*, const std::string&, const std::vector<unsigned char>&,
                                         const std::string&) {
  return NotAvailable("UploadAttachmentData");
}
bool OAuth2Wrapper::DownloadAttachment(std::string*, const std::string&) {
  return NotAvailable("DownloadAttachment");
}
bool OAuth2Wrapper::GetAttachableFileFromURL(const std::string&, const std::string&) {
  return NotAvailable("GetAttachableFileFromURL");
}
