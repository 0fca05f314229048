// The API client's state besides its tokens (qbo/oauth2_tokens.h), in the groups it is read and set by:
// the client credentials, the company and its environment, the parameters of the next request, the
// results of the last exchange, the last failure and the interactive sign-in. Plain values, owned by the
// client (qbo/oauth2_wrapper.h), which reads and changes them on the thread of the call it serves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/events/sender.h"
#include "qbo/secret_string.h"

struct ClientCredentials {
  // The client id and secret of each environment: from the settings, or from the lookup page when missing.
  std::string clientID;
  std::string clientIDDev;
  SecretString clientSecret;
  SecretString clientSecretDev;
  // The pair of the environment the session works in (ChooseEnvironment).
  std::string oauth2ClientID;
  SecretString oauth2ClientSecret;
  // The scope an interactive sign-in was granted.
  std::string oauth2Scope;
};

struct ClientEndpoints {
  std::string companyId;
  bool isDebugSession = false;  // the sandbox environment
  bool isOAuth2 = false;
  // The accounting API's root of the environment (ChooseEnvironment).
  std::string baseURL;
  // The redirect page of a sign-in.
  std::string callbackURL;
  // The API minor version every request asks for.
  std::string MINORVERSION = "55";
};

// Set by the controller before it executes the request they belong to.
struct RequestParameters {
  // The invoice a send operation e-mails, and the address it goes to.
  std::string sendInvoiceID;
  std::string sendInvoiceEmail;
  // The entities and the moment of a change-data-capture request.
  std::string cdcEntityList;
  std::string cdcChangedSince;
  // The requestid the next write carries (qbo/request_id.h), taken by that write; empty: a fresh one for
  // that write alone.
  std::string requestId;
};

struct ExchangeResults {
  // The body of the last answer.
  std::string responseData;
  // HTTP status of the last answer (0 when none came): a submission sets it to 0 before it sends.
  long lastStatus = 0;
  bool requestSucceeded = false;
  int32_t countedEntities = 0;
  // True once a refresh succeeded since the last merge of a restored session (or a legacy session was
  // migrated): the tokens are then the only live ones (the refresh token they replaced is spent) and must
  // stay savable.
  bool tokensRenewed = false;
};

// The last failure, as the controller copies it into its error record.
struct ClientError {
  std::string errMsg = "Success";
  std::string errSrc = "Initialization";
  std::string errType = "Info";
  int32_t errCode = 0;
};

// Signbird during and after an interactive sign-in.
struct SigninState {
  int32_t pid = 0;
  events::Address target;
  std::string state;
  std::string code;
};
