# Warning settings shared by every target of the project.
add_library(velkor_compile_options INTERFACE)
target_compile_options(velkor_compile_options INTERFACE
  -Wall -Wextra
  $<$<BOOL:${VELKOR_WARNINGS_AS_ERRORS}>:-Werror>)

# Narrow literals of the library, the application and the tests are code page
# 932 bytes, as the library's texts are. The platform layer converts at the
# edge and keeps UTF-8 literals (some standard headers hold characters CP932
# lacks). Clang has no CP932 charset: its builds (fuzzing) keep UTF-8.
add_library(velkor_cp932_literals INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velkor_cp932_literals INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fexec-charset=CP932>)
endif()
