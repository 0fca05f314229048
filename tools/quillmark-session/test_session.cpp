// test: loads a session info string through the plug-in's controller, as KVTL_SLoadSessionInfo does, and
// reads the company's name with a query as a script would.
#include <ostream>

#include "platform/log/log.h"
#include "qbo/base64.h"
#include "session/qo_error.h"
#include "session/qo_funcs.h"
#include "session/session_info.h"
#include "tools/quillmark-session/commands.h"
#include "tools/quillmark-session/session_inspection.h"

namespace qsession {
namespace {

std::string ItemValue(const std::string& info, const std::string& key) {
  std::string value;
  for (auto& [k, v] : SessionItems(info)) {
    if (k == key) value = v;
    v.assign(v.size(), '\0');
  }
  return value;
}

}  // namespace

int TestSession(const std::string& info, bool save, std::ostream& out, std::ostream& err) {
  std::ostream& report = save ? err : out;
  qlog::Log log;  // off: the tool writes no log
  const core::Environment environment = core::ProcessEnvironment(log);
  QOFuncs controller(environment);
  bool loaded = controller.SetZEVAAuthSerialized(info);
  OAuth2Wrapper& client = controller.Client();
  // A refresh during the load replaces the tokens: the given string may no longer be accepted.
  const SecretString& accessToken = client.tokens().accessTokenKey;
  bool renewed = !accessToken.empty() && accessToken.value() != ItemValue(info, "access_token");

  if (!loaded) {
    report << "The session did not load:\n" << controller.ErrorRecord().toString() << "\n";
    if (renewed && save) {
      // The tokens were renewed before the test failed; they are handed out so that they are not lost.
      err << "quillmark-session: the tokens were renewed before the test failed; the string below carries "
             "them\n";
      out << Base64Encode(SessionText(client).value()) << "\n";
    } else if (renewed) {
      err << "quillmark-session: the tokens were renewed before the test failed; run with --save to keep "
             "them\n";
    }
    return kRefused;
  }
  std::string saved = controller.GetZEVAAuthSerialized();
  if (saved == "!!ERROR!!") {
    report << "The session loaded, but it could not be saved again:\n"
           << controller.ErrorRecord().toString() << "\n";
    return kRefused;
  }

  int status = 0;
  std::string name;
  if (controller.RqNew("CompanyInfo", "Query") && controller.RqExecute()) {
    name = controller.RsGetFieldValue("CompanyName");
  } else {
    report << "The session loaded, but the company information could not be read:\n"
           << controller.ErrorRecord().toString() << "\n";
    status = kRefused;
  }
  if (status == 0) report << "Company: " << name << "\n";
  report << "Environment: " << (client.endpoints().isDebugSession ? "sandbox" : "production") << "\n";
  report << "Company ID: " << client.endpoints().companyId << "\n";
  if (save) {
    out << saved << "\n";
  } else if (renewed) {
    err << "quillmark-session: the access token was renewed while testing; run with --save to get a string "
           "that carries the new tokens\n";
  }
  saved.assign(saved.size(), '\0');
  return status;
}

}  // namespace qsession
