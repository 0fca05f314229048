// The plug-in's client for the accounting API: OAuth 2.0 tokens, client credentials, the company and the
// environment, the last answer and the last failure. Each FileMaker session has its own client in the
// session controller, used by one call at a time; what belongs to the company (tokens, company, environment,
// client credentials, minor version) is shared through the CompanySession the client is attached to: the
// client holds its own copy of it, taken when a call begins (PullCompany) and published back the moment
// the client changes it. The last answer and the last failure are the client's own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/sender.h"
#include "qbo/client_state.h"
#include "qbo/company_session.h"
#include "qbo/environment.h"
#include "qbo/oauth2_tokens.h"
#include "qbo/secret_string.h"

namespace http {
struct Outcome;
}
struct ClientErrorSpec;

// Operation codes of a request (shared with the session controller).
enum QBOOperation : int32_t {
  kOpCreate = 0,
  kOpUpdate = 1,
  kOpRevert = 2,
  kOpDelete = 3,
  kOpVoid = 4,
  kOpSend = 5,
  kOpQuery = 6,
  kOpReport = 7,
};

class OAuth2Wrapper {
 public:
  // `init`: the defaults, with the log lines of a new client unless `logInit` is false (the clients the
  // controller makes for each FileMaker session stand for the one made at load, when nothing is logged).
  // `environment` must outlive the client.
  explicit OAuth2Wrapper(const core::Environment& environment, bool logInit = true);
  OAuth2Wrapper(const OAuth2Wrapper&) = delete;
  OAuth2Wrapper& operator=(const OAuth2Wrapper&) = delete;

  // The client's state, by group (qbo/oauth2_tokens.h, qbo/client_state.h).
  const OAuth2Tokens& tokens() const { return tokens_; }
  const ClientCredentials& credentials() const { return credentials_; }
  const ClientEndpoints& endpoints() const { return endpoints_; }
  const ExchangeResults& results() const { return results_; }
  const ClientError& error() const { return error_; }
  const SigninState& signin() const { return signin_; }

  // Setting the state; nothing here reaches the company (a load publishes what it proved, a refresh what
  // it renewed).
  void setTokens(const OAuth2Tokens& tokens) { tokens_ = tokens; }
  void setCompanyId(const std::string& v) { endpoints_.companyId = v; }
  void setIsDebugSession(bool v) { endpoints_.isDebugSession = v; }
  void setCallbackURL(const std::string& v) { endpoints_.callbackURL = v; }
  void setIsOAuth2(bool v) { endpoints_.isOAuth2 = v; }
  void setMINORVERSION(const std::string& v) { endpoints_.MINORVERSION = v; }
  // The client credentials of both environments, so that the client need not ask the lookup page.
  void setClientCredentials(const std::string& clientID, const SecretString& clientSecret,
                            const std::string& clientIDDev, const SecretString& clientSecretDev);
  void setSendInvoiceID(const std::string& v) { next_.sendInvoiceID = v; }
  void setSendInvoiceEmail(const std::string& v) { next_.sendInvoiceEmail = v; }
  void setChangeDataCapture(const std::string& entityList, const std::string& changedSince);
  // The requestid the next write carries; empty: a fresh one.
  void setRequestId(const std::string& v) { next_.requestId = v; }
  // Keeps the tokens savable as the session's only live ones (those of a migrated legacy session).
  void markTokensRenewed() { results_.tokensRenewed = true; }
  // The Signbird that waitForAuth and storeAuthDetails talk to; authenticate sets the one it started.
  void setSigninHelper(const events::Address& helper) { signin_.target = helper; }

  // The company this client works with, shared with the clients of every other FileMaker session that
  // works with it; null when none. Attaching takes the company's state into the client.
  void AttachCompany(std::shared_ptr<CompanySession> company);
  void DetachCompany();
  // Attaches the company a session string being loaded names, keeping the state as the string left it:
  // a refresh then renews the company's tokens once, however many sessions load the string at once.
  void AttachLoading(std::shared_ptr<CompanySession> company);
  const std::shared_ptr<CompanySession>& company() const { return company_; }
  // Takes the company's state into the client again when it has changed since the client last took it.
  void PullCompany();
  // What a company shares, as one value, and back.
  CompanyState ExportCompanyState() const;
  void ImportCompanyState(const CompanyState& shared);
  // Empties what belongs to a company: no tokens, no company id, the production environment (a load
  // begins so, and a failed one leaves nothing of another company behind). Client credentials and the
  // minor version stay.
  void ForgetCompany();

  // True when the access token has expired, or when no expiry is known.
  bool needsRefresh();
  // Takes over the session of a restored client, refreshes an expired token and tests it.
  bool mergeWrappers(const OAuth2Wrapper& other);
  bool initializeTokens();
  bool getOAuth2ClientInfo();

  // Network operations.
  bool refreshOAuth2Token();
  bool parseRefreshResponse(const std::string& text);
  bool testOAuth2AccessToken();
  bool executeRequest(std::string* outResponse, const std::string& withContent, int32_t operation,
                      const std::string& entity);
  bool submitRequestToURL(const std::string& url, const std::optional<std::string>& withPayload);
  int32_t CountEntities(const std::string& query, const std::string& withEntity);
  bool UploadAttachment(std::string* out, const std::string& withPayload, const std::string& filePath,
                        const std::string& fileName);
  bool UploadAttachmentData(std::string* out, const std::string& withPayload,
                            const std::vector<unsigned char>& binData, const std::string& fileName);
  bool DownloadAttachment(std::string* outURL, const std::string& attachableID);
  // False, with the error saying why in words for a person (the disk is full, the file name is too
  // long, the link answered 404, …), when the destination was not replaced by the whole file.
  bool GetAttachableFileFromURL(const std::string& url, const std::string& toPath);
  bool submitMultipartRequestToURL(const std::string& url, const std::string& withPayload,
                                   const std::string& fileName, const std::string& fileData);
  bool submitDownloadRequestToURL(const std::string& url);
  static std::string findFileType(const std::string& fileName);

  // The interactive sign-in through Signbird, in this order; each blocks the calling thread.
  bool authenticate();
  void waitForAuth();
  bool storeAuthDetails();
  // The endpoint from the discovery document of the environment; "" when it did not answer, "!!ERROR!!"
  // with the error set when the member is missing.
  std::string getOAuth2AuthURIFromDiscovery();
  std::string getOAuth2TokenURIFromDiscovery();

  // Legacy sessions: migrates an OAuth 1.0a session text; false when it could not be migrated.
  bool migrateOAuth1SessionString(const std::string& text);

  static std::string urlEncode(const std::string& text);
  static std::string Base64Encode(const std::string& text);
  // Nothing when the decoded bytes are not valid UTF-8.
  static std::optional<std::string> Base64Decode(const std::string& text);

  // `text` from a server with the session's access token, refresh token, client secrets and Basic
  // credentials (also percent-encoded or JSON-escaped) and token members replaced by "HIDDEN". Every text
  // taken from an answer into the log or the error passes through it.
  std::string HideSecrets(const std::string& text) const;
  // The same, hiding `more` secrets (those of a legacy session being migrated) in the same forms.
  std::string HideSecrets(const std::string& text, const std::vector<const SecretString*>& more) const;

  // Applies the environment rules: client id, secret and accounting base of the chosen environment.
  void ChooseEnvironment();

 private:
  // Sets the error from a row of the client's table (qbo/client_errors.h): `cause` follows the row's
  // message, or is the whole message of a row without one.
  void SetErr(const ClientErrorSpec& error, const std::string& cause = "");
  // The same with the code of the cause, which a row with code 0 takes.
  void SetErr(const ClientErrorSpec& error, const std::string& cause, int32_t causeCode);
  // True when the client id of either environment is missing: the lookup page is then asked for both.
  bool MissingClientIds() const;
  // The accounting API's resource of the session's company: {root}/v3/company/{companyId}.
  std::string CompanyURL() const;
  // The requestid the controller set for this write, taken (none is set afterwards); may be empty.
  std::string TakeRequestId();
  // Stores the body of an attachment exchange in responseData (true), or sets the error (false).
  bool TakeAttachmentAnswer(const http::Outcome& outcome);
  // True, with `error` set from the answer (secrets hidden), when responseData is a fault.
  bool RefuseFaultAnswer(const ClientErrorSpec& error);
  // REQUIRES: the company's Renewal() lock held. Takes the company's tokens when another session has
  // renewed them since this client took its copy (or, for a client loading a session string, when the
  // company's tokens continue the string's); true when the tokens taken are live.
  bool TakeRenewedTokens();

  OAuth2Tokens tokens_;
  ClientCredentials credentials_;
  ClientEndpoints endpoints_;
  RequestParameters next_;
  ExchangeResults results_;
  ClientError error_;
  SigninState signin_;

  std::shared_ptr<CompanySession> company_;
  // The company's generation when its state was last taken into the client; 0: never (a loading client).
  uint64_t pulledGeneration_ = 0;

  const core::Environment& env_;
  qlog::Log& log_;  // the environment's
};
