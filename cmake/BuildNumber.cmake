# cmake -DSOURCE_DIR=<tree> -DVERSION=<major.minor.patch> -DOUTPUT=<header> -P BuildNumber.cmake: writes the build
# number (cmake/Version.cmake says which) as VX_BUILD_NUMBER, and the four-part version as VX_BUILD_VERSION_TEXT,
# into the header, touching it only when they changed.
if(DEFINED ENV{VX_BUILD_NUMBER} AND NOT "$ENV{VX_BUILD_NUMBER}" STREQUAL "")
  set(number $ENV{VX_BUILD_NUMBER})
  set(origin "VX_BUILD_NUMBER")
else()
  set(number 0)
  set(origin "no history")
  find_program(git git)
  if(git)
    execute_process(COMMAND ${git} -C ${SOURCE_DIR} rev-parse --is-shallow-repository
                    OUTPUT_VARIABLE shallow RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A shallow clone counts only the commits it fetched: a number that could fall.
    if(NOT failed AND shallow STREQUAL "false")
      execute_process(COMMAND ${git} -C ${SOURCE_DIR} rev-list --count HEAD
                      OUTPUT_VARIABLE count RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed)
        set(number ${count})
        set(origin "commits")
      endif()
    endif()
  endif()
endif()
# Each part of a Windows version is 16 bits.
if(NOT number MATCHES "^[0-9]+$" OR number GREATER 65535)
  message(FATAL_ERROR "build number '${number}' (${origin}) is not a whole number from 0 to 65535")
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "// Made by cmake/BuildNumber.cmake (build number from: ${origin}).
#pragma once
#define VX_BUILD_NUMBER ${number}
#define VX_BUILD_VERSION_TEXT \"${VERSION}.${number}\"
")
