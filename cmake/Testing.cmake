# GoogleTest: Debian's packaged library natively, built from Debian's sources for Windows.
include(GoogleTest)
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Newer GoogleTest sources define these aliases themselves. The framework's own speed does not matter
  # to the tests, so it is compiled at -O1, which is much quicker than -O2 (the later flag counts).
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
    target_compile_options(${lib} PRIVATE -O1)
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

# GoogleTest's headers, precompiled once for every test source instead of parsed again by each. GCC takes a
# precompiled header only where it is compiled with the flags the header was made with, so the test
# executables and helpers are all built without CMake's position-independence flag (the compiler's own
# default), like the object library that makes the header.
add_library(vx_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/test_pch.cpp)
target_link_libraries(vx_test_pch PRIVATE GTest::gtest GTest::gmock)
target_compile_options(vx_test_pch PRIVATE -Wall -Wextra $<$<BOOL:${VX_WERROR}>:-Werror>)
target_precompile_headers(vx_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
set_target_properties(vx_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)

function(vx_use_test_pch target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_precompile_headers(${target} REUSE_FROM vx_test_pch)
endfunction()

# vx_check_imports(target): on Windows, a test that fails when the target's executable or DLL imports a DLL
# that is not part of Windows (the build links the runtime statically). Nothing elsewhere.
function(vx_check_imports target)
  if(NOT WIN32)
    return()
  endif()
  find_program(VX_OBJDUMP NAMES ${VX_MINGW_TRIPLE}-objdump i686-w64-mingw32-objdump objdump REQUIRED)
  add_test(NAME ${target}.imports
           COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DOBJDUMP=${VX_OBJDUMP}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckImports.cmake)
  set_tests_properties(${target}.imports PROPERTIES LABELS imports)
endfunction()

# vx_test(name SOURCES ... LIBS ...): one GoogleTest executable, its cases registered with ctest one by one.
# Under Wine each case runs through CMAKE_CROSSCOMPILING_EMULATOR.
function(vx_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vx_test_support GTest::gtest_main GTest::gmock)
  # Tests keep the basic warnings; the stricter conversion set applies to the shipped code.
  target_compile_options(${name} PRIVATE -Wall -Wextra $<$<BOOL:${VX_WERROR}>:-Werror>)
  vx_use_test_pch(${name})
  # Under Wine the first listing may wait for the private prefix to be set up (wineboot, a minute or more
  # on a slow machine), and every listing waits while another sets it up.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(discovery_timeout 600)
  else()
    set(discovery_timeout 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES LABELS "${ARG_LABELS}")
  vx_check_imports(${name})
endfunction()

# vx_tests_in_folder(LIBS ...): one test executable per *_test.cpp file of the calling folder. The folder's
# test_*.cpp helpers are compiled once, into the object library vx_test_helpers_<folder> (its name is left in
# VX_TEST_HELPERS for the caller), and linked into each executable; other folders may link it too.
function(vx_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  set(helper_lib "")
  if(helpers)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(helper_lib vx_test_helpers_${folder})
    add_library(${helper_lib} OBJECT ${helpers})
    target_include_directories(${helper_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${helper_lib} PUBLIC ${ARG_LIBS} vx_test_support GTest::gtest GTest::gmock)
    target_compile_options(${helper_lib} PRIVATE -Wall -Wextra $<$<BOOL:${VX_WERROR}>:-Werror>)
    vx_use_test_pch(${helper_lib})
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    vx_test(${name} SOURCES ${src} LIBS ${helper_lib} ${ARG_LIBS} LABELS ${ARG_LABELS})
  endforeach()
  set(VX_TEST_HELPERS ${helper_lib} PARENT_SCOPE)
endfunction()
