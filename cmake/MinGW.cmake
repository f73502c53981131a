# Cross build for Windows with MinGW-w64; included by the toolchain file of one target architecture, which
# sets VX_MINGW_ARCH (i686 or x86_64) first. The posix thread-model compilers are used: the win32 variants
# lack std::thread and std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VX_MINGW_ARCH})
set(VX_MINGW_TRIPLE ${VX_MINGW_ARCH}-w64-mingw32)

find_program(CMAKE_C_COMPILER ${VX_MINGW_TRIPLE}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${VX_MINGW_TRIPLE}-g++-posix)
find_program(CMAKE_RC_COMPILER ${VX_MINGW_TRIPLE}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  string(REPLACE "_" "-" package ${VX_MINGW_ARCH})
  message(FATAL_ERROR "MinGW-w64 ${VX_MINGW_ARCH} compilers not found: install g++-mingw-w64-${package}-posix "
                      "(scripts/install-deps.sh)")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine in a private prefix inside the build folder (cmake/wine-run.sh prepares it); the
# prefix's architecture follows the target's, read by wine-run.sh from the cache.
if(VX_MINGW_ARCH STREQUAL "x86_64")
  set(VX_WINEARCH win64 CACHE INTERNAL "Wine prefix architecture of the tests")
else()
  set(VX_WINEARCH win32 CACHE INTERNAL "Wine prefix architecture of the tests")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
