// The sign-in protocol between the plug-in and Signbird: one event class, four events, two keywords, the
// bundle identifier the plug-in finds Signbird by, and the positions of the two lists.
#pragma once

#include "platform/events/apple_event.h"

namespace signin {

constexpr events::FourCharCode kEventClass = events::Code("VELo");
constexpr events::FourCharCode kStartEvent = events::Code("VEL1");     // 'list': the six start texts
constexpr events::FourCharCode kStatusEvent = events::Code("VEL2");    // reply 'errs': WORKING or DONE
constexpr events::FourCharCode kCompleteEvent = events::Code("VEL3");  // reply 'list': the nine results
constexpr events::FourCharCode kQuitEvent = events::Code("VEL4");      // no reply
constexpr events::FourCharCode kListKeyword = events::Code("list");
constexpr events::FourCharCode kErrsKeyword = events::Code("errs");

constexpr char kBundleIdentifier[] = "com.Vellumsoft.Signbird";
// The executable inside the helper's bundle folder.
constexpr char kExecutableInBundle[] = "/Contents/MacOS/Signbird";
constexpr char kScope[] = "com.intuit.quickbooks.accounting";

// Start list, by index (0-based): client id, client secret, redirect URI, token endpoint, authorization
// endpoint, scope.
enum StartItem {
  kClientId,
  kClientSecret,
  kRedirectUri,
  kTokenEndpoint,
  kAuthorizationEndpoint,
  kStartScope,
  kStartItems
};
// Complete list, by index: access token, refresh token, lifetime in seconds, authorization code, error
// text, granted scope, token URL, realm id, expiry "yyyy-MM-dd HH:mm:ss Z".
enum CompleteItem {
  kAccessToken,
  kRefreshToken,
  kExpiresIn,
  kCode,
  kErrorText,
  kGrantedScope,
  kTokenURL,
  kRealmId,
  kExpiry,
  kCompleteItems
};

}  // namespace signin
