# The versions the deliverables show come from the project's (the top-level project() call) and from nowhere
# else. orn_version_header(<target> <version> <source>...) gives those sources of the target the header
# "OrnVersion.h" with the four numbers of <version>, the missing ones 0 ("1.0.0" is 1.0.0.0); only they see
# it, so the target's other sources keep their compiler-cache entries. The tests give the same sources a
# version of their own that nobody would write by hand, so a version written into a source shows there.
function(orn_version_header target version)
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "orn_version_header: '${version}' is not a version of one to four numbers")
  endif()
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(GET parts 0 ORN_VERSION_MAJOR)
  list(GET parts 1 ORN_VERSION_MINOR)
  list(GET parts 2 ORN_VERSION_PATCH)
  list(GET parts 3 ORN_VERSION_TWEAK)
  set(folder ${CMAKE_BINARY_DIR}/generated/version/${target})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/OrnVersion.h.in ${folder}/OrnVersion.h @ONLY)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES INCLUDE_DIRECTORIES ${folder})
endfunction()
