# Test programs, each declared once.
#
#   quillmark_test(<target> SOURCES <files…> [LIBRARIES <targets…>] [DEFINITIONS <definitions…>]
#                  [DEPENDS <targets…>] [PROPERTIES <test properties…>]
#                  [NAME <test> [RUN_WITH <command words…>]])
#
# makes the executable <target> from SOURCES, linked with LIBRARIES and GoogleTest's main, with DEFINITIONS as
# its compile definitions, the stricter warnings and the headers of its own folder (quillmark_test_headers);
# DEPENDS names what it runs or loads (the plug-in, fmhost, the emulator), built before it. Each of its tests
# is found by listing the program (gtest_discover_tests) and given PROPERTIES. With NAME the whole program is
# the one test <test> instead, run through RUN_WITH when given (a virtual display, say), with PROPERTIES.
#
# A test program reaches the headers of its own folder, less those of the shared harnesses, which it reaches
# by linking them: the names in QUILLMARK_TEST_HARNESS_HEADERS (set in tests/CMakeLists.txt, beside the
# harnesses).
function(quillmark_test_headers)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(target IN LISTS ARGN)
    quillmark_expose_headers(${target} ${folder} EXCLUDE ${QUILLMARK_TEST_HARNESS_HEADERS})
  endforeach()
endfunction()

function(quillmark_test target)
  cmake_parse_arguments(TEST "" "NAME" "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;PROPERTIES;RUN_WITH" ${ARGN})
  if(TEST_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillmark_test(${target}): unknown arguments ${TEST_UNPARSED_ARGUMENTS}")
  endif()
  if(TEST_RUN_WITH AND NOT TEST_NAME)
    message(FATAL_ERROR "quillmark_test(${target}): RUN_WITH runs the program as one test, which needs a NAME")
  endif()
  add_executable(${target} ${TEST_SOURCES})
  target_link_libraries(${target} PRIVATE ${TEST_LIBRARIES} GTest::gtest_main)
  if(TEST_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${TEST_DEFINITIONS})
  endif()
  if(TEST_DEPENDS)
    add_dependencies(${target} ${TEST_DEPENDS})
  endif()
  quillmark_strict_warnings(${target})
  quillmark_test_headers(${target})

  if(TEST_NAME)
    add_test(NAME ${TEST_NAME} COMMAND ${TEST_RUN_WITH} $<TARGET_FILE:${target}>)
    if(TEST_PROPERTIES)
      set_tests_properties(${TEST_NAME} PROPERTIES ${TEST_PROPERTIES})
    endif()
  else()
    # Listing a program that loads the plug-in or starts a server may take longer than the default 5 s on a
    # busy machine; the limit holds the build, not a test.
    set(properties)
    if(TEST_PROPERTIES)
      set(properties PROPERTIES ${TEST_PROPERTIES})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${properties})
  endif()
endfunction()
