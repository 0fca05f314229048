// The interactive sign-in: start Signbird from the plug-in's bundle, hand it the credentials and endpoints,
// wait while the user signs in, fetch the tokens, company id and expiry, and prove them. Runs on the
// calling thread and blocks it throughout.
#include <unistd.h>

#include "platform/bundle/settings.h"
#include "platform/events/process_identity.h"
#include "platform/events/running_applications.h"
#include "platform/events/sender.h"
#include "platform/events/shell_launch.h"
#include "platform/log/log.h"
#include "qbo/client_errors.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/signin_date.h"
#include "signin-helper/signin_protocol.h"

namespace {

constexpr long kStartReplyTicks = 7200;
constexpr long kReplyTicks = 1200;

events::AppleEvent SigninEvent(events::FourCharCode id) {
  events::AppleEvent event;
  event.eventClass = signin::kEventClass;
  event.eventId = id;
  return event;
}

// Waits for the started helper to register: the process the shell reported when it is known, else any
// instance. Gives up when that process has ended or the setting signbirdStartSeconds has passed on the
// environment's clock; then an instance started earlier, if one runs, is taken instead.
pid_t FindStartedHelper(const core::Environment& environment, pid_t launched) {
  const double limit = environment.settings->GetNumber("signbirdStartSeconds", 10);
  const double deadline = environment.clock->Now() + limit;
  while (true) {
    std::vector<pid_t> running = events::RunningApplications(signin::kBundleIdentifier);
    if (launched > 0) {
      for (pid_t pid : running)
        if (pid == launched) return pid;
    } else if (!running.empty()) {
      return running.front();
    }
    bool ended = launched > 0 && !events::ProcessStartTime(launched);
    if (ended || environment.clock->Now() >= deadline) return running.empty() ? 0 : running.front();
    environment.clock->SleepFor(0.05);
  }
}

}  // namespace

bool OAuth2Wrapper::authenticate() {
  qlog::Scope scope(log_, "authenticate");
  if (MissingClientIds()) getOAuth2ClientInfo();
  ChooseEnvironment();

  std::string tokenEndpoint = getOAuth2TokenURIFromDiscovery();
  if (tokenEndpoint.find("!!ERROR!!") != std::string::npos) {
    log_.Returning("FAILED: getOAuth2TokenURIFromDiscovery failed.");
    return false;
  }
  std::string authorizationEndpoint = getOAuth2AuthURIFromDiscovery();
  if (authorizationEndpoint.find("!!ERROR!!") != std::string::npos) {
    log_.Returning("FAILED: getOAuth2AuthURIFromDiscovery failed.");
    return false;
  }

  // A helper that is missing from the bundle cannot be run; the shell would only say so on its own console.
  std::string executable = env_.helperAppPath + signin::kExecutableInBundle;
  log_.Line("Opening script pipe and triggering helper app");
  events::LaunchResult launched;
  if (!env_.helperAppPath.empty() && access(executable.c_str(), X_OK) == 0)
    launched = events::LaunchThroughShell(executable);
  if (!launched.started) {
    log_.Line("ERROR - Unable to open the supporting authentication app.");
    SetErr(client_errors::kHelperNotOpened);
    return false;
  }

  pid_t helper = FindStartedHelper(env_, launched.pid);
  if (helper == 0) {
    log_.Line("ERROR - Auth app is not running.");
    SetErr(client_errors::kHelperNotRunning);
    log_.Returning("FAILED");
    return false;
  }
  // Bringing the helper to the front is the window manager's business here: its window opens in front.
  signin_.pid = static_cast<int32_t>(helper);

  log_.Line("Creating primary apple event descriptor");
  signin_.target = events::Address{helper};
  log_.Line("Populating descriptor with Begin Session event identifier");
  events::AppleEvent start = SigninEvent(signin::kStartEvent);
  start.SetList(signin::kListKeyword,
                {credentials_.oauth2ClientID, credentials_.oauth2ClientSecret.value(), endpoints_.callbackURL,
                 tokenEndpoint, authorizationEndpoint, signin::kScope});
  events::AppleEvent reply;
  events::Send(signin_.target, std::move(start), events::SendMode::kWaitReply, kStartReplyTicks, &reply);
  env_.clock->SleepFor(1.0);

  if (reply.Text(signin::kErrsKeyword).value_or("") == "0") {
    log_.Line("Response was a successful response. Session is now beginning.");
    return true;
  }
  log_.Line("ERROR - Response was a failure. Something failed in the helper app?");
  return false;
}

void OAuth2Wrapper::waitForAuth() {
  qlog::Scope scope(log_, "waitForAuth");
  log_.Line("Creating apple event descriptor for status checker");
  log_.Line("Entering into waiting loop...");
  log_.Flush();
  std::string status = "WORKING";
  while (status == "WORKING") {
    env_.clock->SleepFor(0.1);
    events::AppleEvent reply;
    events::Send(signin_.target, SigninEvent(signin::kStatusEvent), events::SendMode::kWaitReply, kReplyTicks,
                 &reply);
    std::optional<std::string> errs = reply.Text(signin::kErrsKeyword);
    if (!errs) {
      log_.Line("Status complete! Exiting waiting loop.");
      break;
    }
    status = *errs;
  }
}

bool OAuth2Wrapper::storeAuthDetails() {
  qlog::Scope scope(log_, "storeAuthDetails");
  auto cancelled = [this] {
    log_.Returning("ERROR - User canceled the authentication process.");
    SetErr(client_errors::kSigninCancelled);
    return false;
  };

  log_.Line("Preparing apple event descriptor to retrieve authenticated data");
  log_.Line("Submitting retrieval request, waiting for response...");
  events::AppleEvent reply;
  events::Send(signin_.target, SigninEvent(signin::kCompleteEvent), events::SendMode::kWaitReply, kReplyTicks,
               &reply);
  log_.Line("Response received. Checking for cancelation...");
  if (reply.empty()) return cancelled();

  log_.Line("Accessing response descriptor and scraping OAuth authentication data");
  events::TextList items = reply.List(signin::kListKeyword).value_or(events::TextList());
  items.resize(signin::kCompleteItems);
  events::Send(signin_.target, SigninEvent(signin::kQuitEvent), events::SendMode::kNoReply, kReplyTicks,
               nullptr);

  log_.Line("Initializing m_auth OAuth object");
  if (items[signin::kAccessToken].empty()) return cancelled();

  if (MissingClientIds()) getOAuth2ClientInfo();
  getOAuth2TokenURIFromDiscovery();
  log_.Line("Setting access token and OAuth data");
  tokens_.accessTokenKey = items[signin::kAccessToken];
  tokens_.refreshToken = items[signin::kRefreshToken];
  tokens_.expiresIn = items[signin::kExpiresIn];
  signin_.code = items[signin::kCode];
  credentials_.oauth2Scope = items[signin::kGrantedScope];
  endpoints_.companyId = items[signin::kRealmId];
  tokens_.expiresOn = ParseSigninDate(items[signin::kExpiry]);
  for (std::string& item : items) std::fill(item.begin(), item.end(), '\0');

  log_.Line("OAuth data stored and prepared. Submitting test transaction to verify information.");
  bool tested = testOAuth2AccessToken();
  log_.Line("Test transaction complete. Did it work?");
  return tested;
}
