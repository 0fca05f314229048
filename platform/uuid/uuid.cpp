/*
 * Makes random UUIDs through libuuid, with one helper serving both letter cases.
 */
#include "platform/uuid/uuid.h"

#include <uuid/uuid.h>

namespace platform {
namespace {

std::string Unparse(bool upper) {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters plus the terminating NUL, which the returned string leaves out.
  char text[37];
  if (upper)
    uuid_unparse_upper(id, text);
  else
    uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace

std::string NewUuid() {
  return Unparse(false);
}

std::string NewUuidUpper() {
  return Unparse(true);
}

}  // namespace platform
