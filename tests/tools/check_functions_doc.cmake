# Fails when the checked-in function reference differs from the one the build wrote.
# -DGENERATED=<build>/docs/functions.md -DCHECKED_IN=<source>/docs/functions.md
if(NOT EXISTS "${GENERATED}")
  message(FATAL_ERROR "${GENERATED} was not written; build the target quillmark_functions_doc first")
endif()
file(READ "${GENERATED}" generated)
file(READ "${CHECKED_IN}" checked_in)
if(NOT generated STREQUAL checked_in)
  message(FATAL_ERROR
    "docs/functions.md is out of date: plugin/function_table.cpp changed. Refresh it with\n"
    "  cp '${GENERATED}' '${CHECKED_IN}'\n"
    "and commit it.")
endif()
