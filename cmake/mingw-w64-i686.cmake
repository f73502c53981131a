# Cross build for 32-bit Windows with MinGW-w64 (the win32 preset).
set(VX_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
