// signin: the interactive sign-in through the sign-in helper of the bundle, as the plug-in runs it, and the
// session info string of its tokens.
#include <cstring>
#include <ostream>

#include "platform/bundle/bundle.h"
#include "platform/log/log.h"
#include "qbo/base64.h"
#include "qbo/oauth2_wrapper.h"
#include "session/qo_error.h"
#include "session/session_info.h"
#include "tools/quillmark-session/commands.h"

namespace qsession {

int SignIn(const std::string& bundle, bool sandbox, std::ostream& out, std::ostream& err) {
  // A new client starts with the settings' credentials and redirect page, as the plug-in's does.
  qlog::Log log;  // off: the tool writes no log
  core::Environment environment = core::ProcessEnvironment(log);
  environment.helperAppPath = platform::Bundle(bundle).PathForResource("Signbird", "app");
  OAuth2Wrapper client(environment);
  client.setIsDebugSession(sandbox);
  auto failed = [&](const char* what) {
    const ClientError& error = client.error();
    err << "quillmark-session: " << what << "\n"
        << QOError(error.errMsg, error.errSrc, error.errType, error.errCode).toString() << "\n";
    return kRefused;
  };
  if (!client.authenticate()) return failed("the sign-in window could not be opened");
  err << "Sign in to the " << (sandbox ? "sandbox" : "production")
      << " company in the window that opened; closing it cancels.\n";
  client.waitForAuth();
  if (!client.storeAuthDetails()) return failed("the sign-in did not complete");

  SecretString text = SessionText(client);
  out << Base64Encode(text.value()) << "\n";
  err << "Signed in to company " << client.endpoints().companyId << " ("
      << (sandbox ? "sandbox" : "production") << ")\n";
  return 0;
}

}  // namespace qsession
