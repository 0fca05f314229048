/*
 * Expands the error table into a list of pointers, built once on first call.
 */
#include "session/error_table.h"

const std::vector<const ErrorSpec*>& AllErrors() {
#define QUILLMARK_ERROR_ADDRESS(id, message, source, type, code) &errors::id,
  static const std::vector<const ErrorSpec*> rows = {QUILLMARK_ERRORS(QUILLMARK_ERROR_ADDRESS)};
#undef QUILLMARK_ERROR_ADDRESS
  return rows;
}
