# Compiler launcher, warnings and sanitizers for every target of the tree.
find_program(ORN_CCACHE ccache)
if(ORN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORN_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Werror=return-type)
# Plug-ins are unloaded and loaded again; a unique symbol would pin them in memory.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)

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
