# libvexmora: the recorder core as one installable library (shared with a versioned SONAME, and static),
# its public headers vexmora/Recorder.h, vexmora/Plan.h and vexmora/Frames.h, a CMake package (Vexmora::vexmora)
# and a pkg-config file; and vexmora-record with its sample. Included from tools/CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
find_package(Threads REQUIRED)

set(VX_CORE_LIBRARIES vx_platform vx_trace vx_ringbuffer vx_record vx_control vx_api)
# Only what the public headers mark VEXMORA_API leaves the shared library.
set_target_properties(${VX_CORE_LIBRARIES} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
set(VX_CORE_OBJECTS)
foreach(lib ${VX_CORE_LIBRARIES})
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND VX_CORE_OBJECTS $<TARGET_OBJECTS:${lib}>)
  endif()
endforeach()

set(VX_PUBLIC_INCLUDE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${VX_VERSION_INCLUDE_DIR}>
                      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

add_library(vexmora SHARED ${VX_CORE_OBJECTS})
set_target_properties(vexmora PROPERTIES OUTPUT_NAME vexmora VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME vexmora)
# The core is compiled with hidden visibility; the version script also keeps the standard library's
# template instances, which its headers mark visible, out of the dynamic symbol table.
target_link_options(vexmora PRIVATE -Wl,--no-undefined -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/vexmora.map)
set_property(TARGET vexmora APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/vexmora.map)

add_library(vexmora_static STATIC ${VX_CORE_OBJECTS})
set_target_properties(vexmora_static PROPERTIES OUTPUT_NAME vexmora EXPORT_NAME vexmora_static)

foreach(target vexmora vexmora_static)
  target_include_directories(${target} INTERFACE ${VX_PUBLIC_INCLUDE})
  target_compile_features(${target} INTERFACE cxx_std_17)
  target_link_libraries(${target} PUBLIC Threads::Threads)
endforeach()
add_library(Vexmora::vexmora ALIAS vexmora)
add_library(Vexmora::vexmora_static ALIAS vexmora_static)

install(TARGETS vexmora vexmora_static EXPORT VexmoraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A host includes <vexmora/Recorder.h> (<vexmora/Plan.h> to plan ahead, <vexmora/Frames.h> to read its frames
# as the recorder does) and nothing else of ours; they include the export mark and the version the build made.
install(FILES ${PROJECT_SOURCE_DIR}/include/vexmora/Recorder.h ${PROJECT_SOURCE_DIR}/include/vexmora/Plan.h
              ${PROJECT_SOURCE_DIR}/include/vexmora/Frames.h ${PROJECT_SOURCE_DIR}/include/vexmora/Export.h
              ${VX_VERSION_INCLUDE_DIR}/vexmora/Version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexmora)

set(VX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vexmora)
install(EXPORT VexmoraTargets NAMESPACE Vexmora:: DESTINATION ${VX_CMAKE_DIR} FILE VexmoraTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VexmoraConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/VexmoraConfig.cmake INSTALL_DESTINATION ${VX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VexmoraConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VexmoraConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/VexmoraConfigVersion.cmake
        DESTINATION ${VX_CMAKE_DIR})

# Relative to the .pc file, so that the package works wherever it is installed (cmake --install --prefix).
file(RELATIVE_PATH VX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VX_PC_TO_PREFIX "${VX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexmora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexmora.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS vexmora-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VX_SAMPLE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/vexmora)
