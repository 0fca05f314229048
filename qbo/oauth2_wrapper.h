// The plug-in's client for the accounting API: OAuth 2.0 tokens, client credentials, the company and the
// environment, the last answer and the last failure. Each FileMaker session has its own client in the
// session controller, used by one call at a time; what belongs to the company (tokens, company, environment,
// client credentials, minor version) is shared through the CompanySession the client is attached to: the
// fields hold the client's copy of it, taken when a call begins (PullCompany) and published back the
// moment the client changes it. The last answer and the last failure are the client's own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/sender.h"
#include "platform/http/types.h"
#include "qbo/company_session.h"
#include "qbo/environment.h"
#include "qbo/secret_string.h"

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

  // Session state (the fields are plain data, read and written directly by the controller).
  SecretString accessTokenKey;
  std::string companyId;
  std::string callbackURL;
  bool isDebugSession = false;
  std::string responseData;
  int32_t countedEntities = 0;
  bool requestSucceeded = false;
  std::string baseURL;
  std::string errMsg = "Success";
  std::string errSrc = "Initialization";
  std::string errType = "Info";
  int32_t errCode = 0;
  int32_t pid = 0;
  // Signbird during and after an interactive sign-in.
  events::Address target;
  std::string MINORVERSION = "55";
  std::string state;
  std::string code;
  std::string clientID;
  std::string clientIDDev;
  SecretString clientSecret;
  SecretString clientSecretDev;
  std::string oauth2ClientID;
  SecretString oauth2ClientSecret;
  std::string oauth2Scope;
  std::string tokenType;
  std::string expiresIn;
  SecretString refreshToken;
  std::string refreshTokenExpiresIn;
  bool isOAuth2 = false;
  std::optional<int64_t> expiresOn;  // seconds since 1970-01-01 00:00 UTC
  std::string sendInvoiceID;
  std::string sendInvoiceEmail;
  // The parameters of a change-data-capture request, set by the controller before it executes one.
  std::string cdcEntityList;
  std::string cdcChangedSince;
  // HTTP status of the last answer (0 when none came): a submission sets it to 0 before it sends.
  long lastStatus = 0;
  // The requestid the next write carries (qbo/request_id.h), set by the controller for the write it belongs
  // to and taken by that write; empty: a fresh one for that write alone.
  std::string requestId;
  // True once a refresh succeeded since the last merge of a restored session: the tokens in the fields are
  // then the only live ones (the refresh token they replaced is spent) and must stay savable.
  bool tokensRenewed = false;

  void setMINORVERSION(const std::string& v) { MINORVERSION = v; }
  void setSendInvoiceID(const std::string& v) { sendInvoiceID = v; }
  void setSendInvoiceEmail(const std::string& v) { sendInvoiceEmail = v; }
  void setIsOAuth2(bool v) { isOAuth2 = v; }

  // The company this client works with, shared with the clients of every other FileMaker session that
  // works with it; null when none. Attaching takes the company's state into the fields.
  void AttachCompany(std::shared_ptr<CompanySession> company);
  void DetachCompany();
  // Attaches the company a session string being loaded names, keeping the fields as the string left them:
  // a refresh then renews the company's tokens once, however many sessions load the string at once.
  void AttachLoading(std::shared_ptr<CompanySession> company);
  const std::shared_ptr<CompanySession>& company() const { return company_; }
  // Takes the company's state into the fields again when it has changed since the client last took it.
  void PullCompany();
  // The fields a company shares, as one value, and back.
  CompanyState ExportCompanyState() const;
  void ImportCompanyState(const CompanyState& shared);
  // Empties what belongs to a company: no tokens, no company id, the production environment (a load
  // begins so, and a failed one leaves nothing of another company behind). Client credentials and the
  // minor version stay.
  void ForgetCompany();

  // Sets the error quadruple in one go.
  void SetErr(const std::string& message, const std::string& source, const std::string& type, int32_t code);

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
  // False, with the error fields saying why in words for a person (the disk is full, the file name is too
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
  // with the error fields set when the member is missing.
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
  // taken from an answer into the log or the error fields passes through it.
  std::string HideSecrets(const std::string& text) const;
  // The same, hiding `more` secrets (those of a legacy session being migrated) in the same forms.
  std::string HideSecrets(const std::string& text, const std::vector<const SecretString*>& more) const;

  // Applies the environment rules: client id, secret and accounting base of the chosen environment.
  void ChooseEnvironment();

 private:
  // The accounting API's resource of the session's company: {root}/v3/company/{companyId}.
  std::string CompanyURL() const;
  // The requestid the controller set for this write, taken (the field is empty afterwards); may be empty.
  std::string TakeRequestId();
  // Stores the body of an attachment exchange in responseData (true), or sets the error fields (false).
  bool TakeAttachmentAnswer(const http::Outcome& outcome);
  // True, with the error fields set from the answer (secrets hidden), when responseData is a fault.
  bool RefuseFaultAnswer(const char* source);
  // REQUIRES: the company's Renewal() lock held. Takes the company's tokens when another session has
  // renewed them since this client took its copy (or, for a client loading a session string, when the
  // company's tokens continue the string's); true when the tokens taken are live.
  bool TakeRenewedTokens();
  void TakeTokens(const CompanyState& shared);

  std::shared_ptr<CompanySession> company_;
  // The company's generation when its state was last taken into the fields; 0: never (a loading client).
  uint64_t pulledGeneration_ = 0;

  const core::Environment& env_;
  qlog::Log& log_;  // the environment's
};
