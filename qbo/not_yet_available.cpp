// Network operations of the API client whose implementation has not landed in this build. Each fails
// honestly with a readable error and sends nothing.
#include "qbo/oauth2_wrapper.h"

bool OAuth2Wrapper::migrateOAuth1SessionString(const std::string&) {
  return NotAvailable("migrateOAuth1SessionString");
}
