// Signbird's application delegate: its main window, the four event handlers of the sign-in protocol, the
// web sign-in it drives, and the developer test sign-in. Main thread only; events arrive one at a time.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/events/receiver.h"
#include "signin-helper/oauth2_window_controller.h"

namespace signbird {

class AppDelegate {
 public:
  explicit AppDelegate(GtkApplication* application) : application_(application) {}
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void applicationDidFinishLaunching();
  void applicationWillTerminate() {}
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

  int32_t handleAuthenticationStart(const events::AppleEvent& event, events::AppleEvent* reply);
  void windowController(OAuth2WindowController* controller,
                        std::shared_ptr<OAuth2Authentication> finishedWithAuth, const SigninError* error);
  int32_t handleAuthenticationStatus(const events::AppleEvent& event, events::AppleEvent* reply);
  int32_t handleAuthenticationComplete(const events::AppleEvent& event, events::AppleEvent* reply);
  int32_t handleQuitEvent(const events::AppleEvent& event, events::AppleEvent* reply);

  void onCloseClick();
  void onCompleteClick() {}
  void onTestClick();

  void setAuthentication(std::shared_ptr<OAuth2Authentication> auth) { mAuth = std::move(auth); }
  const std::string& destUrl() const { return destUrl_; }
  void setDestUrl(const std::string& value) { destUrl_ = value; }
  const std::string& strData() const { return strData_; }
  void setStrData(const std::string& value) { strData_ = value; }

  GtkWindow* window = nullptr;

 private:
  // Opens a sign-in sheet over the main window for `auth` at `authorizationURL`.
  void Present(std::shared_ptr<OAuth2Authentication> auth, const std::string& authorizationURL);
  void BuildMainWindow();

  GtkApplication* application_;
  std::string destUrl_;
  std::string strData_;
  bool handled = false;
  events::AppleEvent theReplyEvent;
  std::shared_ptr<OAuth2Authentication> mAuth;
  std::unique_ptr<OAuth2WindowController> controller_;
  events::Receiver receiver_;
  guint watch_ = 0;
};

}  // namespace signbird
