# Cross build for 32-bit Windows with MinGW-w64. The posix thread-model compilers are used: the win32
# variants lack std::thread and std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VX_MINGW_TRIPLE i686-w64-mingw32)

find_program(CMAKE_C_COMPILER ${VX_MINGW_TRIPLE}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${VX_MINGW_TRIPLE}-g++-posix)
find_program(CMAKE_RC_COMPILER ${VX_MINGW_TRIPLE}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "MinGW-w64 i686 compilers not found: install g++-mingw-w64-i686 (scripts/install-deps.sh)")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine in a private prefix inside the build folder (cmake/wine-run.sh prepares it).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
