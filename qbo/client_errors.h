// Every error the API client sets, in one table: the message, the source, the type and the code of its
// error (ClientError, qbo/client_state.h), which the controller copies into its record as they stand. A
// row without a message takes the cause's own text (a transport's reason, an answer with its secrets
// hidden), given where the error is set; a row with one has the cause, when one is given, appended. A row
// without a type keeps the type the error holds. A row with code 0 takes the code of its cause (the
// transport's error code, the JSON parser's), given where the error is set.
#pragma once

#include <cstdint>
#include <vector>

struct ClientErrorSpec {
  const char* name;
  const char* message;  // nullptr: the cause's own text
  const char* source;
  const char* type;  // nullptr: the type the error holds stays
  int32_t code;      // 0: the cause's code
};

// clang-format off
#define QUILLMARK_CLIENT_ERRORS(X) \
  /* Requests to the accounting API. */ \
  X(kSendNeedsInvoice, "Invalid operation and entity combination specified. Send operation is only compatible with Invoice entities.", "KVTL_RqExecute", "Error", -1000) \
  X(kRequestRefused, nullptr, "KVTL_RqExecute", "Error", -1000) \
  X(kRequestNotAuthorized, "Unable to authorize request. Access token is invalid.", "submitRequestToURL", "EXCEPTION", -1000) \
  X(kRequestNoAnswer, "Request failed, no response received from server. Please verify the request contents and try again.", "KVTL_RqExecute", "EXCEPTION", -1000) \
  X(kRequestExchangeFailed, nullptr, "KVTL_RqExecute", "EXCEPTION", 0) \
  /* Counting. */ \
  X(kCountNotAuthorized, "Unable to authorize request. Access token is invalid.", "CountEntities", "EXCEPTION", -1000) \
  X(kCountExchangeFailed, nullptr, "CountEntities", "EXCEPTION", 0) \
  X(kCountNoAnswer, "No response received from server", "CountEntities", "EXCEPTION", -1000) \
  X(kCountRefused, nullptr, "CountEntities", "Error", -1000) \
  X(kCountAnswerUnreadable, nullptr, "KVTL_RqCountEntities", "EXCEPTION", 0) \
  /* Attachments. */ \
  X(kUploadFileUnreadable, "Could not read contents of file at this location.", "KVTL_SUploadAttachableFile", "Error", -4) \
  X(kUploadTooLarge, nullptr, "KVTL_SUploadAttachableFile", "Error", -4) \
  X(kUploadRefused, nullptr, "KVTL_SUploadAttachableFile", "Error", -1000) \
  X(kUploadNotAuthorized, "Unable to authorize request. Access token is invalid.", "submitMultipartRequestToURL", "EXCEPTION", -1000) \
  X(kDownloadLinkNotAuthorized, "Unable to authorize request. Access token is invalid.", "submitDownloadRequestToURL", "EXCEPTION", -1000) \
  X(kFileFetchFailed, nullptr, "GetAttachableFileFromURL", "ERROR", -1000) \
  /* The client credentials lookup. */ \
  X(kLookupNoAnswer, "No response received from Vellumsoft server. Please contact Vellumsoft support for assistance.", "GetOAuth2ClientInfo", "Error", -1000) \
  X(kLookupRefused, nullptr, "GetOAuth2ClientInfo", "Error", -1000) \
  X(kLookupTimedOut, "The client credentials lookup failed: no complete answer came in time.", "GetOAuth2ClientInfo", "Error", -1000) \
  X(kLookupIncomplete, "The client credentials lookup failed: the transfer did not complete.", "GetOAuth2ClientInfo", "Error", -1000) \
  X(kLookupException, nullptr, "GetOAuth2ClientInfo", "Exception", -1000) \
  X(kLookupNoClientId, "The client credentials lookup gave no client id for this environment.", "GetOAuth2ClientInfo", "Error", -1000) \
  /* The discovery document. */ \
  X(kNoAuthorizationEndpoint, "Failed to get OAuth 2 Authorization URI from the Intuit discovery page.", "getOAuth2AuthRequest", "EXCEPTION", -1000) \
  X(kNoTokenEndpoint, "Failed to get OAuth 2 Token URI from the Intuit discovery page.", "getOAuth2TokenURIFromDiscovery", "EXCEPTION", -1000) \
  /* The interactive sign-in. */ \
  X(kHelperNotOpened, "Unable to open the supporting authentication app.", "KVTL_BeginSession", "EXCEPTION", -990) \
  X(kHelperNotRunning, "Signbird app is not running. Please try beginning a session again.", "KVTL_BeginSession", "Error", -1000) \
  X(kSigninCancelled, "User canceled the authentication process.", "KVTL_BeginSession", "ERROR", -1000) \
  /* Renewing the access token. */ \
  X(kNoRefreshToken, "Refresh token is invalid or blank. Please begin a new session.", "KVTL_RefreshSession", "Error", -1000) \
  X(kRefreshFailed, nullptr, "KVTL_RefreshSession", "Error", -1000) \
  X(kRefreshNoAnswer, "No response received from server.", "KVTL_RefreshSession", "Error", -1000) \
  X(kRefreshRefused, nullptr, "refreshOAuth2Token", "Error", -1000) \
  X(kRefreshInvalidGrant, "OAuth problem encountered: Invalid grant sent; refresh token is invalid. Please begin a new session and try again.", "refreshOAuth2Token", "Error", -1000) \
  X(kRefreshInvalid, "OAuth problem encountered:\n", "refreshOAuth2Token", "Error", -1000) \
  X(kRefreshAnswerUnreadable, "Failed to parse the refresh token; response format is invalid.", "KVTL_RefreshSession", "Error", -1000) \
  /* Testing the access token on the company. */ \
  X(kTokenTestNoAnswer, "No response received from server", "TestOAuth2AccessToken", nullptr, -1000) \
  X(kTokenTestFailed, nullptr, "TestOAuth2AccessToken", nullptr, -1000) \
  /* Migrating a legacy session. */ \
  X(kLegacyIncomplete, "The legacy session information is incomplete.", "-migrateOAuth1SessionString", "ERROR", -1000) \
  X(kMigrationNotUtf8, "The migration request could not be formed: a value is not valid UTF-8.", "-migrateOAuth1SessionString", "ERROR", -1000) \
  X(kMigrationNotSigned, "The migration request could not be signed.", "-migrateOAuth1SessionString", "ERROR", -1000) \
  X(kMigrationNoReply, "Reply returned from Intuit is empty.", "-migrateOAuth1SessionString", "ERROR", -1000) \
  X(kMigrationRefused, nullptr, "-migrateOAuth1SessionString", "ERROR", -1000) \
  X(kMigrationNoToken, "Failed to acquire access token. Please try authenticating again.", "-migrateOAuth1SessionString", "ERROR", -1000)
// clang-format on

namespace client_errors {
#define QUILLMARK_CLIENT_ERROR_ROW(id, message, source, type, code) \
  inline constexpr ClientErrorSpec id{#id, message, source, type, code};
QUILLMARK_CLIENT_ERRORS(QUILLMARK_CLIENT_ERROR_ROW)
#undef QUILLMARK_CLIENT_ERROR_ROW
}  // namespace client_errors

// Every row, in the table's order.
const std::vector<const ClientErrorSpec*>& AllClientErrors();
