// The web sign-in window: shows the authorization page with the authorization-code parameters added
// (response_type "code", client id, redirect URI, scope, a fresh random state) in a sheet over a parent
// window, catches the navigation to the redirect URI (by host, port and path; it is never loaded), checks
// the state, exchanges the code for tokens and reports once through the finish callback. Website data
// lives in memory only, so no cookie outlives the sign-in.
//
// Main thread only. The controller owns its sheet; the sheet closes when the sign-in has finished, and
// closing it before counts as a cancelled sign-in.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "signin-helper/oauth2_authentication.h"

namespace signbird {

class OAuth2WindowController;

struct SigninError {
  std::string description;
  // Details by key; "data" holds the answer body of a failed token request, when one came.
  std::map<std::string, std::string> userInfo;
};

// `error` is null on success. `auth` is the controller's authentication object.
using FinishCallback =
    std::function<void(OAuth2WindowController* controller, std::shared_ptr<OAuth2Authentication> auth,
                       const SigninError* error)>;

class OAuth2WindowController {
 public:
  OAuth2WindowController(std::shared_ptr<OAuth2Authentication> auth, std::string authorizationURL,
                         std::string keychainItemName);
  ~OAuth2WindowController();
  OAuth2WindowController(const OAuth2WindowController&) = delete;
  OAuth2WindowController& operator=(const OAuth2WindowController&) = delete;

  // Opens the sheet over `parent` and starts loading the authorization page.
  void beginSheetForWindow(GtkWindow* parent, FinishCallback finished);
  GtkWindow* window() const { return sheet_; }
  // The page shown, with the sign-in parameters; empty before the sheet is up.
  const std::string& requestedURL() const { return requestedURL_; }

 private:
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnSheetDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnSheetDestroyed(GtkWidget*, gpointer self);
  bool IsRedirect(const std::string& uri) const;
  void TakeRedirect(const std::string& uri);
  void Finish(const SigninError* error);

  std::shared_ptr<OAuth2Authentication> auth_;
  std::string authorizationURL_;
  std::string keychainItemName_;
  std::string state_;
  std::string requestedURL_;
  GtkWindow* sheet_ = nullptr;
  WebKitWebView* view_ = nullptr;
  FinishCallback finished_;
  bool redirected_ = false;
  bool done_ = false;
  // Guards callbacks that may run after this controller is gone (the token request).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace signbird
