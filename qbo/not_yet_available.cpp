// Network operations of the API client whose implementation has not landed in this build. Each fails
// honestly with a readable error and sends nothing.
#include "qbo/oauth2_wrapper.h"

bool OAuth2Wrapper::getOAuth2ClientInfo() { return NotAvailable("GetOAuth2ClientInfo"); }
bool OAuth2Wrapper::refreshOAuth2Token() { return NotAvailable("refreshOAuth2Token"); }
bool OAuth2Wrapper::parseRefreshResponse(const std::string&) { return false; }
bool OAuth2Wrapper::testOAuth2AccessToken() { return NotAvailable("testOAuth2AccessToken"); }
bool OAuth2Wrapper::executeRequest(std::string*, const std::string&, int32_t, const std::string&) {
  return NotAvailable("executeRequest");
}
bool OAuth2Wrapper::submitRequestToURL(const std::string&, const std::optional<std::string>&) {
  return NotAvailable("submitRequestToURL");
}
int32_t OAuth2Wrapper::CountEntities(const std::string&, const std::string&) {
  NotAvailable("CountEntities");
  return -1;
}
bool OAuth2Wrapper::UploadAttachment(std::string*, const std::string&, const std::string&, const std::string&) {
  return NotAvailable("UploadAttachment");
}
bool OAuth2Wrapper::UploadAttachmentData(std::string*, const std::string&, const std::vector<unsigned char>&,
                                         const std::string&) {
  return NotAvailable("UploadAttachmentData");
}
bool OAuth2Wrapper::DownloadAttachment(std::string*, const std::string&) { return NotAvailable("DownloadAttachment"); }
bool OAuth2Wrapper::GetAttachableFileFromURL(const std::string&, const std::string&) {
  return NotAvailable("GetAttachableFileFromURL");
}
bool OAuth2Wrapper::migrateOAuth1SessionString(const std::string&) {
  return NotAvailable("migrateOAuth1SessionString");
}
