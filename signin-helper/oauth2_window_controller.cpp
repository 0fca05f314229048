/*
 * Runs one web sign-in in a sheet with its own web view. beginSheetForWindow builds the
 * authorization address and loads it; OnDecidePolicy watches the navigations until one matches the
 * redirect address, and TakeRedirect checks that answer and trades its code for tokens. Success,
 * refusal and a closed sheet all lead to Finish, which lets only the first of them through to the
 * callback. The results are written into the shared authentication object.
 */
#include "signin-helper/oauth2_window_controller.h"

#include "signin-helper/keychain.h"
#include "signin-helper/oauth_state.h"
#include "signin-helper/token_request.h"

namespace signbird {
namespace {

// Percent-encodes everything but letters, digits and "-._~", so "a b/c" becomes "a%20b%2Fc" and no
// value can add a parameter of its own.
std::string Escape(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

struct Place {
  std::string host;
  int port = -1;
  std::string path;
  bool valid = false;
};

// Brings an address to a form that can be compared: host in lower case, default port filled in,
// empty path as "/". An https address without port or path thus equals one that spells out 443 and
// "/". An address that does not parse or has no host stays invalid.
Place PlaceOf(const std::string& uri) {
  Place place;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return place;
  const char* host = g_uri_get_host(parsed);
  const char* scheme = g_uri_get_scheme(parsed);
  place.host = host ? host : "";
  for (char& c : place.host) c = g_ascii_tolower(c);
  place.port = g_uri_get_port(parsed);
  if (place.port < 0 && scheme != nullptr)
    place.port = g_ascii_strcasecmp(scheme, "https") == 0  ? 443
                 : g_ascii_strcasecmp(scheme, "http") == 0 ? 80
                                                           : -1;
  place.path = g_uri_get_path(parsed);
  if (place.path.empty()) place.path = "/";
  place.valid = !place.host.empty();
  g_uri_unref(parsed);
  return place;
}

std::map<std::string, std::string> QueryOf(const std::string& uri) {
  std::map<std::string, std::string> values;
  // The query stays encoded until it has been split at "&"; decoded earlier, a value sent as
  // "x%26y" would break in two. The form rules then also turn "+" into a space.
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (parsed == nullptr) return values;
  const char* query = g_uri_get_query(parsed);
  if (query != nullptr) {
    GHashTable* table = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
    if (table != nullptr) {
      GHashTableIter it;
      gpointer key, value;
      g_hash_table_iter_init(&it, table);
      while (g_hash_table_iter_next(&it, &key, &value))
        values[static_cast<const char*>(key)] = static_cast<const char*>(value);
      g_hash_table_unref(table);
    }
  }
  g_uri_unref(parsed);
  return values;
}

}  // namespace

OAuth2WindowController::OAuth2WindowController(std::shared_ptr<OAuth2Authentication> auth,
                                               std::string authorizationURL, std::string keychainItemName)
    : auth_(std::move(auth)),
      authorizationURL_(std::move(authorizationURL)),
      keychainItemName_(std::move(keychainItemName)) {}

// Clearing *alive_ makes a token answer that arrives later return before it touches this object.
// The handlers are disconnected before the sheet is destroyed, so OnSheetDestroyed is not called
// on a controller being torn down.
OAuth2WindowController::~OAuth2WindowController() {
  *alive_ = false;
  if (sheet_ != nullptr) {
    g_signal_handlers_disconnect_by_data(sheet_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(sheet_));
  }
}

void OAuth2WindowController::beginSheetForWindow(GtkWindow* parent, FinishCallback finished) {
  finished_ = std::move(finished);
  state_ = NewOAuthState();
  std::string url = authorizationURL_;
  // An endpoint that already has a query, such as one ending in "?x=1", is continued with "&".
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "response_type=code&client_id=" + Escape(auth_->clientID) +
         "&redirect_uri=" + Escape(auth_->redirectURI) + "&scope=" + Escape(auth_->scope) +
         "&state=" + Escape(state_);
  // A "state" among the extra parameters is left out, since a second one could displace the value
  // TakeRedirect compares with.
  for (const auto& [name, value] : auth_->additionalParameters)
    if (name != "state") url += "&" + Escape(name) + "=" + Escape(value);
  requestedURL_ = url;

  sheet_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(sheet_, ("Sign in to " + auth_->serviceProvider).c_str());
  gtk_window_set_transient_for(sheet_, parent);
  // Not modal: the user may still close the main window, which ends the application and the sign-in.
  gtk_window_set_destroy_with_parent(sheet_, TRUE);
  gtk_window_set_default_size(sheet_, 560, 480);
  gtk_window_set_application(sheet_, gtk_window_get_application(parent));
  // An ephemeral context keeps cookies and cache in memory only, so each sheet starts without an
  // earlier login. The view holds its own reference, hence the unref.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(sheet_), GTK_WIDGET(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&OAuth2WindowController::OnDecidePolicy), this);
  g_signal_connect(sheet_, "delete-event", G_CALLBACK(&OAuth2WindowController::OnSheetDelete), this);
  g_signal_connect(sheet_, "destroy", G_CALLBACK(&OAuth2WindowController::OnSheetDestroyed), this);
  gtk_widget_show_all(GTK_WIDGET(sheet_));
  // With an empty state the comparison in TakeRedirect would accept a redirect that carries none,
  // so no page is loaded. The callback runs here, before this function returns.
  if (state_.empty()) {
    SigninError error{"no random state could be made for the sign-in", {}};
    Finish(&error);
    return;
  }
  webkit_web_view_load_uri(view_, requestedURL_.c_str());
}

// FALSE leaves a decision to WebKit's default handling, TRUE says it has been made here.
// New-window actions are examined too, so a redirect that opens in another window is also caught.
gboolean OAuth2WindowController::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                                WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<OAuth2WindowController*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || !self->IsRedirect(uri)) return FALSE;
  // The redirect page itself is not loaded; only its address matters, as the answer is in the
  // query.
  webkit_policy_decision_ignore(decision);
  self->TakeRedirect(uri);
  return TRUE;
}

// Returning TRUE keeps GTK from destroying the sheet itself, which the idle callback set up by
// Finish does.
gboolean OAuth2WindowController::OnSheetDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<OAuth2WindowController*>(data);
  SigninError error{"the sign-in window was closed before the sign-in finished", {}};
  self->Finish(&error);
  return TRUE;  // Finish has closed the sheet
}

void OAuth2WindowController::OnSheetDestroyed(GtkWidget*, gpointer data) {
  // Destroyed with its parent window: the application is closing, and no finish is reported.
  auto* self = static_cast<OAuth2WindowController*>(data);
  // Both pointers are cleared so that Finish and the destructor leave the destroyed widgets alone.
  self->sheet_ = nullptr;
  self->view_ = nullptr;
}

// The query is left out of the comparison because the code and state in it differ each time. If
// the configured redirect address is invalid, nothing matches.
bool OAuth2WindowController::IsRedirect(const std::string& uri) const {
  Place wanted = PlaceOf(auth_->redirectURI);
  Place seen = PlaceOf(uri);
  return wanted.valid && seen.valid && wanted.host == seen.host && wanted.port == seen.port &&
         wanted.path == seen.path;
}

void OAuth2WindowController::TakeRedirect(const std::string& uri) {
  // A page may navigate to the redirect address more than once, but an authorization code can be
  // used only once.
  if (redirected_ || done_) return;
  redirected_ = true;
  // Kept whole, because the delegate later reads "realmId" from it.
  auth_->parameters = QueryOf(uri);
  auto value = [this](const char* name) {
    auto it = auth_->parameters.find(name);
    return it == auth_->parameters.end() ? std::string() : it->second;
  };
  // The answer must belong to the request this window made: anything else may be a forged redirect.
  if (value("state") != state_) {
    SigninError error{"the sign-in answer's state does not match the request", {}};
    return Finish(&error);
  }
  if (!value("error").empty()) {
    SigninError error{"the sign-in was refused: " + value("error"), {}};
    return Finish(&error);
  }
  auth_->code = value("code");
  if (auth_->code.empty()) {
    SigninError error{"the sign-in answer holds no authorization code", {}};
    return Finish(&error);
  }
  // The answer may come after this controller is gone. The callback holds only a weak pointer to
  // the flag and checks it before using any member.
  std::weak_ptr<bool> alive = alive_;
  RequestTokens(auth_, [this, alive](const TokenOutcome& outcome) {
    if (alive.expired() || !*alive.lock()) return;
    if (outcome.ok) {
      StoreAuthorization(keychainItemName_, *auth_);
      return Finish(nullptr);
    }
    SigninError error{outcome.error, {}};
    // The raw body travels beside the message, so the receiver can log it with the secrets hidden.
    if (!outcome.body.empty()) error.userInfo["data"] = outcome.body;
    Finish(&error);
  });
}

void OAuth2WindowController::Finish(const SigninError* error) {
  if (done_) return;
  // Set before anything else happens, so a nested or later call returns at once.
  done_ = true;
  if (error != nullptr) auth_->errorText = error->description;
  if (sheet_ != nullptr) {
    g_signal_handlers_disconnect_by_data(sheet_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    // Finish may run inside one of the view's own signals: the sheet goes away once that has returned.
    gtk_widget_hide(GTK_WIDGET(sheet_));
    // The extra reference keeps the window valid until the idle callback has destroyed it. That
    // callback uses the window alone, so the controller may be deleted before it runs.
    g_idle_add(
        [](gpointer window) {
          gtk_widget_destroy(GTK_WIDGET(window));
          g_object_unref(window);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(sheet_));
    // The idle callback now owns the destruction; a pointer left here would make the destructor
    // destroy the sheet as well.
    sheet_ = nullptr;
    view_ = nullptr;
  }
  // Moved to a local so that the callable outlives its own call whatever happens to the member.
  // The error belongs to the caller's stack, so the receiver must copy what it wants to keep.
  FinishCallback finished = std::move(finished_);
  if (finished) finished(this, auth_, error);
}

}  // namespace signbird
