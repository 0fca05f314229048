# libFuzzer targets, built from the same library targets as everything else.
#
# libFuzzer needs clang, and the main build may use another compiler, so the fuzzers live in a second build
# of this source tree: ${CMAKE_BINARY_DIR}/fuzz, configured with clang and QUILLMARK_FUZZ_SUBBUILD, where
# every library is compiled with coverage instrumentation (-fsanitize=fuzzer-no-link) and with AddressSanitizer
# and UndefinedBehaviorSanitizer, under the same warnings as the main build (the stricter ones on our own
# targets, and -Werror when the main build has it). That build makes only the fuzzers and the libraries they link. The main
# build (plain or sanitizer) runs its make step on every build and registers each fuzzer as a CTest test that
# runs for a bounded time from the committed seed corpus; new inputs go to the build tree, never to the
# sources.
#
# A fuzzer is declared once, next to its sources, with
#   quillmark_fuzzer(<name> SOURCES <files…> LIBRARIES <targets…>)
# which makes the executable <name>_fuzzer in the fuzz build and the test fuzz_<name> in the main build; its
# seed corpus is corpus/<name> beside the sources.

set(QUILLMARK_FUZZ_SECONDS 10 CACHE STRING "How long each fuzzer runs as a test, in seconds")

if(QUILLMARK_FUZZ_SUBBUILD)
  add_compile_options(-O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined
                      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz_sanitizer_ignore.txt)
  add_link_options(-fsanitize=address,undefined)
elseif(QUILLMARK_FUZZ)
  find_program(QUILLMARK_FUZZ_CXX clang++)
  find_program(QUILLMARK_FUZZ_CC clang)
  if(QUILLMARK_FUZZ_CXX AND QUILLMARK_FUZZ_CC)
    include(ExternalProject)
    set(QUILLMARK_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
    ExternalProject_Add(quillmark_fuzzers
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${QUILLMARK_FUZZ_BINARY_DIR}
      CMAKE_ARGS -DCMAKE_C_COMPILER=${QUILLMARK_FUZZ_CC} -DCMAKE_CXX_COMPILER=${QUILLMARK_FUZZ_CXX}
                 -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_FUZZ_SUBBUILD=ON -DQUILLMARK_BENCH=OFF
                 -DQUILLMARK_WERROR=${QUILLMARK_WERROR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
    set(QUILLMARK_FUZZ_TESTS ON)
  else()
    message(STATUS "clang not found: the fuzzers are not built")
  endif()
endif()

function(quillmark_fuzzer name)
  cmake_parse_arguments(FUZZER "" "" "SOURCES;LIBRARIES" ${ARGN})
  if(QUILLMARK_FUZZ_SUBBUILD)
    add_executable(${name}_fuzzer ${FUZZER_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE ${FUZZER_LIBRARIES})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    quillmark_strict_warnings(${name}_fuzzer)
  elseif(QUILLMARK_FUZZ_TESTS)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz_${name}
             COMMAND ${QUILLMARK_FUZZ_BINARY_DIR}/bin/${name}_fuzzer -max_total_time=${QUILLMARK_FUZZ_SECONDS}
                     -timeout=10 -rss_limit_mb=2048 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-
                     ${corpus} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    # The longest tests of the suite: started first, so that a parallel run does not end waiting for them.
    set_tests_properties(fuzz_${name} PROPERTIES COST ${QUILLMARK_FUZZ_SECONDS})
  endif()
endfunction()
