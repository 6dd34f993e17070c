# Compiler launcher, warnings and sanitizers for every target of the tree.
find_program(ORN_CCACHE ccache)
if(ORN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORN_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Werror=return-type)
# Plug-ins are unloaded and loaded again; a unique symbol would pin them in memory.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)

if(ORN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
