/*
 * Hands a finished sign-in's tokens to libsecret without waiting for the outcome. Builds without
 * SIGNBIRD_WITH_LIBSECRET get an empty function, so callers need no condition of their own.
 */
#include "signin-helper/keychain.h"

#include <glib.h>

#ifdef SIGNBIRD_WITH_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace signbird {

#ifdef SIGNBIRD_WITH_LIBSECRET
namespace {

// Static, so the pointer stays valid while the asynchronous store runs. The entry with a null name
// ends the attribute list.
const SecretSchema* Schema() {
  static const SecretSchema schema = {"com.Vellumsoft.Signbird.Authorization",
                                      SECRET_SCHEMA_NONE,
                                      {{"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

void Stored(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  secret_password_store_finish(result, &error);
  if (error) g_error_free(error);  // no keychain: the sign-in does not depend on it
}

}  // namespace

void StoreAuthorization(const std::string& itemName, const OAuth2Authentication& auth) {
  // Without a session bus the library would try to start one; there is no secret service to reach then.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  // Stored as one text, such as "refresh_token=R1&access_token=A1", with the values unescaped.
  std::string secret = "refresh_token=" + auth.refreshToken + "&access_token=" + auth.accessToken;
  // Item name and provider identify the entry: a later store with the same pair replaces it. The
  // final null ends the attribute arguments.
  secret_password_store(Schema(), SECRET_COLLECTION_DEFAULT, itemName.c_str(), secret.c_str(), nullptr,
                        &Stored, nullptr, "item", itemName.c_str(), "provider", auth.serviceProvider.c_str(),
                        nullptr);
  // Writing through volatile keeps the compiler from dropping stores to a string about to be
  // destroyed.
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

#else

void StoreAuthorization(const std::string&, const OAuth2Authentication&) {}

#endif

}  // namespace signbird
