# orn_add_test(NAME <name> LABEL <unit|gui|net|audio|process> SOURCES ... LIBS ...)
# One GoogleTest executable per call, registered with CTest under its label.
include(GoogleTest)

# A test program's C++ sources are compiled eight at a time, each batch one translation unit: a test file spends
# most of its compile on the headers every test file reads (the test framework, the platform layer, the media
# and toolkit libraries), and a batch reads them once. Each batch file names its sources relative to the tree, so
# a clone in another folder finds the same compiler-cache entries and failure messages keep their short paths.
# Names private to a file (an unnamed namespace, a static function) share a batch with seven other files: they
# must differ from the others' in the same program. Sources outside tests/ (the product's, which may carry
# properties of their own) are compiled alone.
set(ORN_TEST_BATCH_SIZE 8)
function(orn_batch_sources target out)
  set(result "")
  set(batch "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(NOT path MATCHES "\\.cpp$" OR NOT relative MATCHES "^tests/")
      list(APPEND result ${source})
      continue()
    endif()
    string(APPEND batch "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL ORN_TEST_BATCH_SIZE)
      orn_write_batch(${target} ${index} "${batch}" file)
      list(APPEND result ${file})
      set(batch "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    orn_write_batch(${target} ${index} "${batch}" file)
    list(APPEND result ${file})
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes one batch file, only when its content changed (a rewrite would recompile the batch).
function(orn_write_batch target index content out)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${index}.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "// Made by cmake/OrnTargets.cmake from the test program's sources.\n${content}" @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()

function(orn_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  # A misspelt keyword would otherwise leave a program without its sources, and so without tests, silently.
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orn_add_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  orn_batch_sources(${T_NAME} sources ${T_SOURCES})
  add_executable(${T_NAME} ${sources})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Each test process gets its own folders and shm names (see hermetic-test).
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/hermetic-test)
  # A first run has no timings of an earlier one, and ctest then starts the tests in the tree's order; a
  # rough cost by kind starts the long program tests first, so that none of them starts last and runs on
  # alone while the other processors have nothing left to do.
  set(cost 1)
  if(T_LABEL STREQUAL gui)
    set(cost 30)
  elseif(NOT T_LABEL STREQUAL unit)
    set(cost 5)
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL} COST ${cost}
    DISCOVERY_TIMEOUT 60)
endfunction()

# orn_add_plugin(NAME <name> SOURCES ... LIBS ...): a loadable shared object that exports only its entry
# points, resolves every symbol at link time and is loaded by file name.
function(orn_add_plugin)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${P_NAME} MODULE ${P_SOURCES})
  set_target_properties(${P_NAME} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  # Hidden visibility does not reach the standard library's templates (its headers declare them default), so
  # the archives linked in would export their instantiations; a C++ library that the media libraries load
  # later binds to those copies and so pins the plug-in in memory. Everything from an archive stays inside.
  target_link_options(${P_NAME} PRIVATE -Wl,--exclude-libs,ALL)
  # clang puts a sanitizer's runtime into programs only, so a plug-in of a sanitized build leaves its calls
  # for the program to resolve.
  if(NOT ORN_SANITIZE AND NOT ORN_FUZZ AND NOT (ORN_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${P_NAME} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# orn_test_folders(<target>): ORN_BIN_DIR, ORNVIS_VCAM_PATH and ORN_VAUDIO_SCRIPT for the test's sources,
# found when the test runs (tests/support/BuildFolders.h) instead of written into the command line as absolute
# paths: those differ between clones of the tree, and every source of the target then missed
# the compiler cache that another clone had filled. The header is found through the include path, so the
# command line holds no path of this clone's.
file(WRITE ${CMAKE_BINARY_DIR}/bin/SourceFolder.txt "${PROJECT_SOURCE_DIR}\n")
function(orn_test_folders target)
  get_target_property(done ${target} ORN_TEST_FOLDERS)
  if(done)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY ORN_TEST_FOLDERS ON)
  target_link_libraries(${target} PRIVATE orn_kit_build_folders)
  orn_test_folder_macros(${target})
endfunction()

# orn_test_folder_macros(<target>): the macros of orn_test_folders alone, for a piece of the test kit
# (cmake/OrnTestKit.cmake) that the programs linking it answer.
function(orn_test_folder_macros target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE "SHELL:-include tests/support/BuildFolders.h")
  target_compile_definitions(${target} PRIVATE "ORN_BIN_DIR=BuildBinFolder()"
    "ORNVIS_VCAM_PATH=BuildBinFile(\"ornvis-vcam\")"
    "ORN_VAUDIO_SCRIPT=SourceFile(\"outside/vaudio/ornvis-vaudio\")")
endfunction()

# orn_test_bin_files(<target> <MACRO>=<built target>...): each macro stands for a program or plug-in of the
# build, found in the bin/ folder by its file name when the test runs, for the reason orn_test_folders gives;
# the test target is built after it.
function(orn_test_bin_files target)
  orn_test_folders(${target})
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 macro)
    list(GET parts 1 built)
    target_compile_definitions(${target} PRIVATE "${macro}=BuildBinFile(\"$<TARGET_FILE_NAME:${built}>\")")
    add_dependencies(${target} ${built})
  endforeach()
endfunction()
