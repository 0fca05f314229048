/*
 * Expands the header's table again, into addresses, so the list follows its rows without separate
 * upkeep.
 */
#include "qbo/client_errors.h"

const std::vector<const ClientErrorSpec*>& AllClientErrors() {
#define QUILLMARK_CLIENT_ERROR_ADDRESS(id, message, source, type, code) &client_errors::id,
  static const std::vector<const ClientErrorSpec*> rows = {
      QUILLMARK_CLIENT_ERRORS(QUILLMARK_CLIENT_ERROR_ADDRESS)};
#undef QUILLMARK_CLIENT_ERROR_ADDRESS
  return rows;
}
