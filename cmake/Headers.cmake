# Each target reaches only the headers of the targets it links.
#
#   quillmark_expose_headers(<target> <folder> [HEADERS <names…>] [EXCLUDE <patterns…>])
#
# makes <build>/include/<target>/<folder>/ hold a symbolic link to each header of <folder> (a path from the
# source root) that belongs to <target>, and gives <target> that one directory as its include directory, so
# the sources keep spelling their includes `#include "<folder>/file.h"` and a target that includes a header
# of a library it does not link fails to compile. HEADERS names the target's headers one by one (a target
# that shares its folder with a bigger one); otherwise every *.h and *.hpp of the folder is the target's,
# less the names matching an EXCLUDE pattern (`*` and `?` as in the shell), which are those of the other
# targets of the folder. A header added to the folder is picked up at the next build (the folder is globbed
# with CONFIGURE_DEPENDS). A library exposes its headers PUBLIC (INTERFACE for a header-only one), an
# executable PRIVATE.
function(quillmark_expose_headers target folder)
  cmake_parse_arguments(EXPOSE "" "" "HEADERS;EXCLUDE" ${ARGN})
  set(source_dir ${PROJECT_SOURCE_DIR}/${folder})
  if(EXPOSE_HEADERS)
    set(names ${EXPOSE_HEADERS})
  else()
    file(GLOB names RELATIVE ${source_dir} CONFIGURE_DEPENDS ${source_dir}/*.h ${source_dir}/*.hpp)
  endif()
  foreach(pattern IN LISTS EXPOSE_EXCLUDE)
    string(REPLACE "." "\\." regex "${pattern}")
    string(REPLACE "*" "[^/]*" regex "${regex}")
    string(REPLACE "?" "[^/]" regex "${regex}")
    list(FILTER names EXCLUDE REGEX "^${regex}$")
  endforeach()

  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  # Made afresh at each configure, so that a header moved or removed leaves no link behind.
  file(REMOVE_RECURSE ${include_root}/${folder})
  file(MAKE_DIRECTORY ${include_root}/${folder})
  foreach(name IN LISTS names)
    if(NOT EXISTS ${source_dir}/${name})
      message(FATAL_ERROR "quillmark_expose_headers(${target}): ${folder}/${name} does not exist")
    endif()
    file(CREATE_LINK ${source_dir}/${name} ${include_root}/${folder}/${name} SYMBOLIC)
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} ${include_root})
endfunction()
