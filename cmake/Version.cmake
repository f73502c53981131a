# The project's one version, project(VERSION) of the top CMakeLists.txt, for everything that shows it: the
# public header (VEXMORA_VERSION in the generated vexmora/Version.h), the tool's --version, the Windows
# module's version resource, the SDK and the installer.
#
# Windows versions have a fourth part, the build number, which rises with every build of a newer source:
# the number of commits in the source tree's history. Without a full history (no git, a shallow clone) it is
# 0 unless the environment's VX_BUILD_NUMBER gives it; VX_BUILD_NUMBER always wins, so that a CI pipeline can
# give its own rising number. It is found at every build, not only at configure time, and lands in
# <build>/version/BuildVersion.h, rewritten only when it changes: target vx_build_number.
set(VX_VERSION_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${VX_VERSION_INCLUDE_DIR}/vexmora/Version.h @ONLY)

set(VX_BUILD_NUMBER_DIR ${PROJECT_BINARY_DIR}/version)
set(VX_BUILD_NUMBER_HEADER ${VX_BUILD_NUMBER_DIR}/BuildVersion.h)
set(vx_build_number_command ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                            -DOUTPUT=${VX_BUILD_NUMBER_HEADER} -P ${CMAKE_CURRENT_LIST_DIR}/BuildNumber.cmake)
# Once now as well: the header is there from the start, and a number that cannot be had fails the configure.
execute_process(COMMAND ${vx_build_number_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(vx_build_number COMMAND ${vx_build_number_command} BYPRODUCTS ${VX_BUILD_NUMBER_HEADER}
                  COMMENT "Build number" VERBATIM)
