/*
 * Draws the random bytes, encodes them as Base64 and swaps the two characters that are not
 * URL-safe.
 */
#include "signin-helper/oauth_state.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>

namespace signbird {

std::string NewOAuthState() {
  unsigned char bytes[24];
  size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    // A signal can interrupt getrandom before it delivers; the loop asks again and keeps the bytes
    // already drawn.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    done += static_cast<size_t>(n);
  }
  gchar* encoded = g_base64_encode(bytes, sizeof bytes);
  std::string state = encoded;
  g_free(encoded);
  for (char& c : state) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return state;  // 24 bytes encode to 32 characters without padding
}

}  // namespace signbird
