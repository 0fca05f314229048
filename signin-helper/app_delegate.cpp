/*
 * Runs the helper's main window and answers the sign-in events around one sign-in at a time. A
 * start event or the test button builds an authentication object and gives it to Present, which
 * opens the web sheet and returns without waiting. When the controller finishes, windowController
 * stores the outcome in mAuth and sets handled. The status event reads handled and the complete
 * event reads mAuth, so a caller has to poll until "DONE" before it asks for the result; until
 * then mAuth holds whatever the previous finish left.
 */
#include "signin-helper/app_delegate.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>

#include "platform/bundle/settings.h"
#include "platform/console/console.h"
#include "signin-helper/console_redaction.h"
#include "signin-helper/signin_protocol.h"

namespace signbird {
namespace {

constexpr char kServiceProvider[] = "Intuit QBO";
constexpr char kKeychainItemName[] = "Vellumsoft Quillmark: Intuit OAuth 2.0";

// Local time with its offset: 1700000000 gives "2023-11-14 23:13:20 +0100" in a zone one hour
// ahead of UTC. Zero or less means unknown and gives an empty text, as does a value beyond GLib's
// date range.
std::string ExpiryText(int64_t seconds) {
  if (seconds <= 0) return "";
  GDateTime* utc = g_date_time_new_from_unix_utc(seconds);
  if (utc == nullptr) return "";
  GDateTime* local = g_date_time_to_local(utc);
  gchar* text = g_date_time_format(local, "%Y-%m-%d %H:%M:%S %z");
  std::string out = text ? text : "";
  g_free(text);
  g_date_time_unref(local);
  g_date_time_unref(utc);
  return out;
}

// Returning G_SOURCE_CONTINUE keeps the watch installed; anything else would stop events after the
// first batch.
gboolean OnEventsReady(gint, GIOCondition, gpointer receiver) {
  static_cast<events::Receiver*>(receiver)->ProcessPending();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The watch goes first because its callback holds a plain pointer to receiver_. The controller
// goes next, while the other members still exist, since its finish callback points back to this
// object. Resetting it closes an open sheet without reporting a finish.
AppDelegate::~AppDelegate() {
  if (watch_ != 0) g_source_remove(watch_);
  controller_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
  BuildMainWindow();
  using signin::kEventClass;
  // All handlers are in place before Open, so the first event taken already finds its own.
  receiver_.AddHandler(
      kEventClass, signin::kStartEvent,
      [this](const events::AppleEvent& e, events::AppleEvent* r) { return handleAuthenticationStart(e, r); });
  receiver_.AddHandler(kEventClass, signin::kStatusEvent,
                       [this](const events::AppleEvent& e, events::AppleEvent* r) {
                         return handleAuthenticationStatus(e, r);
                       });
  receiver_.AddHandler(kEventClass, signin::kCompleteEvent,
                       [this](const events::AppleEvent& e, events::AppleEvent* r) {
                         return handleAuthenticationComplete(e, r);
                       });
  receiver_.AddHandler(
      kEventClass, signin::kQuitEvent,
      [this](const events::AppleEvent& e, events::AppleEvent* r) { return handleQuitEvent(e, r); });
  std::string error;
  // A failed Open leaves watch_ at 0, which the destructor takes as nothing to remove. The window
  // stays up and the test sign-in still works, as it needs no events.
  if (!receiver_.Open(signin::kBundleIdentifier, &error)) {
    platform::WriteConsole("Signbird: cannot take events: " + error);
  } else {
    watch_ = g_unix_fd_add(receiver_.fd(), G_IO_IN, &OnEventsReady, &receiver_);
  }
  platform::WriteConsole("Instantiated handlers. v2");
  platform::WriteConsole("Proc ID: " + std::to_string(getpid()));
}

void AppDelegate::BuildMainWindow() {
  window = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_title(window, "Signbird");
  gtk_window_set_default_size(window, 420, 220);
  gtk_window_move(window, 40, 40);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);

  GtkWidget* menuBar = gtk_menu_bar_new();
  GtkWidget* appItem = gtk_menu_item_new_with_label("Signbird");
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* quitItem = gtk_menu_item_new_with_label("Quit Signbird");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quitItem);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(appItem), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), appItem);
  gtk_box_pack_start(GTK_BOX(column), menuBar, FALSE, FALSE, 0);
  // The swapped connect passes the delegate as first argument in place of the widget. The unary
  // plus turns the lambda into a plain function pointer, which the G_CALLBACK cast needs.
  g_signal_connect_swapped(quitItem, "activate", G_CALLBACK(+[](AppDelegate* self) { self->onCloseClick(); }),
                           this);

  GtkWidget* label = gtk_label_new("Signbird signs you in to Intuit for Quillmark.");
  gtk_box_pack_start(GTK_BOX(column), label, TRUE, TRUE, 0);
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  struct Button {
    const char* label;
    // A plain function pointer, so these lambdas must not capture; the delegate arrives through
    // the swapped connect below. In the labels the underscore marks the Alt key: "C_omplete" takes
    // O because "_Close" already has C.
    void (*action)(AppDelegate*);
  } const rows[] = {
      {"_Close", [](AppDelegate* self) { self->onCloseClick(); }},
      {"C_omplete", [](AppDelegate* self) { self->onCompleteClick(); }},
      {"_Test Sign-in", [](AppDelegate* self) { self->onTestClick(); }},
  };
  for (const Button& row : rows) {
    GtkWidget* button = gtk_button_new_with_mnemonic(row.label);
    g_signal_connect_swapped(button, "clicked", G_CALLBACK(row.action), this);
    gtk_container_add(GTK_CONTAINER(buttons), button);
  }
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 8);
  gtk_container_add(GTK_CONTAINER(window), column);
  // Closing the main window closes the application.
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](AppDelegate* self) {
                             if (self->applicationShouldTerminateAfterLastWindowClosed())
                               g_application_quit(G_APPLICATION(self->application_));
                           }),
                           this);
  gtk_widget_show_all(GTK_WIDGET(window));
}

// Assigning controller_ destroys the one before it, which closes its sheet and reports nothing. A
// new sign-in therefore replaces one still under way.
void AppDelegate::Present(std::shared_ptr<OAuth2Authentication> auth, const std::string& authorizationURL) {
  controller_ =
      std::make_unique<OAuth2WindowController>(std::move(auth), authorizationURL, kKeychainItemName);
  // The callback can run before this call returns: the controller finishes at once when it cannot
  // make a random state. Whatever the callback sets must be prepared before Present is called.
  controller_->beginSheetForWindow(
      window, [this](OAuth2WindowController* controller, std::shared_ptr<OAuth2Authentication> finished,
                     const SigninError* error) { windowController(controller, std::move(finished), error); });
}

// The outcome travels in the reply text, and the event itself returns kNoErr even when the list is
// missing. In that case handled and any running sign-in stay as they were.
int32_t AppDelegate::handleAuthenticationStart(const events::AppleEvent& event, events::AppleEvent* reply) {
  platform::WriteConsole("Entered handleAuthenticationStart");
  std::optional<events::TextList> list = event.List(signin::kListKeyword);
  if (!list) {
    reply->SetText(signin::kErrsKeyword, "!!ERROR!!");
    return events::kNoErr;
  }
  // Cleared before Present, not after: a sign-in that fails at once sets it to true inside that
  // call, and clearing it later would leave the caller polling "WORKING" with no end.
  handled = false;
  platform::WriteConsole("Getting descriptor details");
  events::TextList items = *list;
  // Forces the length the indexes below rely on. A shorter list is filled up with empty texts and
  // a longer one loses its tail.
  items.resize(signin::kStartItems);
  platform::WriteConsole("Setting up authentication object");
  auto auth = std::make_shared<OAuth2Authentication>(kServiceProvider, items[signin::kTokenEndpoint],
                                                     items[signin::kRedirectUri], items[signin::kClientId],
                                                     items[signin::kClientSecret]);
  auth->setScope(items[signin::kStartScope]);
  platform::WriteConsole("Adding additional parameters");
  // The window controller adds a fresh random state of its own to every sign-in.
  std::string authorizationURL = items[signin::kAuthorizationEndpoint];
  platform::WriteConsole("Launching window controller");
  Present(std::move(auth), authorizationURL);

  // A sign-in that has already failed may have no sheet left to place.
  if (GtkWindow* sheet = controller_->window()) {
    int mainX = 0, mainY = 0, x = 0, y = 0;
    gtk_window_get_position(window, &mainX, &mainY);
    gtk_window_get_position(sheet, &x, &y);
    // Same top edge, the main window's left edge, 700 by 600.
    gtk_window_move(sheet, mainX, y);
    gtk_window_resize(sheet, 700, 600);
    gtk_widget_queue_draw(GTK_WIDGET(sheet));
  }
  // "0" says only that the sign-in was launched. How it ends is learned from the status and
  // complete events.
  reply->SetText(signin::kErrsKeyword, "0");
  theReplyEvent = *reply;
  return events::kNoErr;
}

// Called from inside the controller's Finish, so controller_ is left in place here. On failure
// mAuth becomes null, and the complete event then answers with empty texts.
void AppDelegate::windowController(OAuth2WindowController*,
                                   std::shared_ptr<OAuth2Authentication> finishedWithAuth,
                                   const SigninError* error) {
  if (error != nullptr) {
    // ForConsole needs the authentication object to know which secrets to hide, so both console
    // lines are written while this function still holds it.
    platform::WriteConsole("authentication error: " + ForConsole(error->description, finishedWithAuth.get()));
    // The controller fills "data" only when the token endpoint's failed answer had a body.
    auto data = error->userInfo.find("data");
    if (data != error->userInfo.end() && !data->second.empty()) {
      setStrData(data->second);
      platform::WriteConsole(ForConsole(strData_, finishedWithAuth.get()));
    }
    setAuthentication(nullptr);
  } else {
    setAuthentication(std::move(finishedWithAuth));
  }
  // Set on both paths: "DONE" means the sign-in ended, not that it succeeded.
  handled = true;
}

int32_t AppDelegate::handleAuthenticationStatus(const events::AppleEvent&, events::AppleEvent* reply) {
  // Also "WORKING" before any sign-in has been started, since handled begins as false.
  reply->SetText(signin::kErrsKeyword, handled ? "DONE" : "WORKING");
  return events::kNoErr;
}

int32_t AppDelegate::handleAuthenticationComplete(const events::AppleEvent&, events::AppleEvent* reply) {
  // The list has its full length from the start, so each item keeps its position and an absent
  // value is an empty text.
  events::TextList list(signin::kCompleteItems);
  if (mAuth) {
    list[signin::kAccessToken] = mAuth->accessToken;
    list[signin::kRefreshToken] = mAuth->refreshToken;
    list[signin::kExpiresIn] = std::to_string(mAuth->expiresIn);
    list[signin::kCode] = mAuth->code;
    list[signin::kErrorText] = mAuth->errorText;
    list[signin::kGrantedScope] = mAuth->scope;
    list[signin::kTokenURL] = mAuth->tokenURL;
    // The realm id comes from the redirect's query, not from the token answer. Looking it up with
    // find leaves the map unchanged when the redirect carried none.
    auto realm = mAuth->parameters.find("realmId");
    if (realm != mAuth->parameters.end()) list[signin::kRealmId] = realm->second;
    list[signin::kExpiry] = ExpiryText(mAuth->expirationDate);
  }
  reply->SetList(signin::kListKeyword, std::move(list));
  return events::kNoErr;
}

int32_t AppDelegate::handleQuitEvent(const events::AppleEvent&, events::AppleEvent*) {
  // This only asks the main loop to end, so the handler still returns its result first.
  g_application_quit(G_APPLICATION(application_));
  return events::kNoErr;
}

void AppDelegate::onCloseClick() {
  g_application_quit(G_APPLICATION(application_));
}

// Takes the same path as a start event, with endpoints and client from the settings instead of a
// message. It shares handled and mAuth with that path, so the status and complete events report on
// a test sign-in too.
void AppDelegate::onTestClick() {
  handled = false;
  const platform::Settings& settings = platform::Settings::Current();
  auto auth = std::make_shared<OAuth2Authentication>(
      kServiceProvider, settings.Get("tokenEndpointURL"), settings.Get("redirectPageURL"),
      settings.Get("signbirdTestClientID"), settings.Get("signbirdTestClientSecret"));
  auth->setScope(signin::kScope);
  Present(std::move(auth), settings.Get("authorizationPageURL"));
}

}  // namespace signbird
