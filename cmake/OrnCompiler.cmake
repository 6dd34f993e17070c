# Compiler launcher, warnings and sanitizers for every target of the tree.
find_program(ORN_CCACHE ccache)
if(ORN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORN_CCACHE})
endif()

# GCC's builds link with gold, in two thirds of the time of the default linker: linking is most of what a
# build whose objects all come from the compiler cache still does. (lld is faster still, but takes members
# out of a static library for symbols named after it, which pulls in code whose needs the program does not
# link; gold warns about clang's sanitizer runtime, so clang keeps its default.)
include(CheckLinkerFlag)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  check_linker_flag(CXX -fuse-ld=gold ORN_LINKER_GOLD)
  if(ORN_LINKER_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Werror=return-type)
# Plug-ins are unloaded and loaded again; a unique symbol would pin them in memory. The flag is GCC's: clang
# never makes such symbols and does not know it.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fno-gnu-unique>)
# clang calls the atomic library for a std::atomic of a small record (the mixer's source size) where GCC
# inlines the access; the library answers such calls lock-free.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  link_libraries(atomic)
endif()

option(ORN_TSAN "Build with ThreadSanitizer (not together with ORN_SANITIZE)" OFF)
if(ORN_SANITIZE AND ORN_TSAN)
  message(FATAL_ERROR "ORN_SANITIZE and ORN_TSAN exclude each other")
endif()
if(ORN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ORN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A sanitizer's report needs function names, files and lines, and no more: the checked builds keep line tables
# only, which takes a quarter off every compile and most of the linking.
if(ORN_SANITIZE OR ORN_TSAN OR ORN_FUZZ)
  add_compile_options(-g1)
endif()

# The fuzz targets of fuzz/ (libFuzzer, so clang only): every library they link is instrumented for coverage
# and built under both sanitizers; only the targets themselves link the fuzzer's driver.
option(ORN_FUZZ "Build the libFuzzer targets of fuzz/ (clang, in a build folder of their own)" OFF)
if(ORN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORN_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  if(ORN_SANITIZE OR ORN_TSAN)
    message(FATAL_ERROR "ORN_FUZZ brings its own sanitizers; leave ORN_SANITIZE and ORN_TSAN off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # What clang warns about, and GCC does not, in code the GCC builds take without a warning: the nested
  # structs of the VARIANT record, the COM base's FindInterface beside an interface's own, the media
  # library's compound-literal time base, offsetof on the demuxer's stream record. GCC keeps every warning.
  add_compile_options(-Wno-nested-anon-types -Wno-overloaded-virtual -Wno-c99-extensions -Wno-invalid-offsetof)
endif()
