# The Debian package (make deb): vexmora_<version>_amd64.deb with both programs, libvexmora with its headers,
# CMake and pkg-config files, the service's unit, user and example configuration, and the manual pages. Its
# dependencies come from the binaries' shared libraries (dpkg-shlibdeps). Included from tools/CMakeLists.txt
# after Package.cmake.
set(VX_DEB_SOURCE ${PROJECT_SOURCE_DIR}/packaging/debian)
set(VX_DEB_BINARY ${CMAKE_CURRENT_BINARY_DIR}/deb)
set(VX_DEB_DOC ${CMAKE_INSTALL_DATADIR}/doc/vexmora)

install(TARGETS vexmora-recorder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian 12 keeps units under /lib and users' files under /usr/lib; the configuration is a conffile.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/vexmora-recorder.service DESTINATION /lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/vexmora.sysusers DESTINATION /usr/lib/sysusers.d
        RENAME vexmora.conf)
install(FILES ${VX_DEB_SOURCE}/recorder.yaml DESTINATION /etc/vexmora)

# Manual pages and the changelog, compressed as Debian wants them (gzip -n: the same bytes every build).
set(VX_DEB_COMPRESSED)
foreach(page vexmora-record.1 vexmora-recorder.8)
  configure_file(${VX_DEB_SOURCE}/${page} ${VX_DEB_BINARY}/${page} @ONLY)
  list(APPEND VX_DEB_COMPRESSED ${VX_DEB_BINARY}/${page})
endforeach()
configure_file(${VX_DEB_SOURCE}/changelog.in ${VX_DEB_BINARY}/changelog @ONLY)
list(APPEND VX_DEB_COMPRESSED ${VX_DEB_BINARY}/changelog)
set(VX_DEB_GZ)
foreach(file ${VX_DEB_COMPRESSED})
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9nf -k ${file} DEPENDS ${file} VERBATIM)
  list(APPEND VX_DEB_GZ ${file}.gz)
endforeach()
add_custom_target(vx_deb_files ALL DEPENDS ${VX_DEB_GZ})
install(FILES ${VX_DEB_BINARY}/vexmora-record.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VX_DEB_BINARY}/vexmora-recorder.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${VX_DEB_BINARY}/changelog.gz ${VX_DEB_SOURCE}/copyright DESTINATION ${VX_DEB_DOC})

file(WRITE ${VX_DEB_BINARY}/conffiles "/etc/vexmora/recorder.yaml\n")
file(WRITE ${VX_DEB_BINARY}/triggers "activate-noawait ldconfig\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera recorder: pre-record buffers, AVI files, a recorder service")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexmora records encoded camera streams (H.264, H.265, MPEG-4 video; G.711 and\n\
AAC audio) into AVI files with pre-record ring buffers, file rotation and\n\
free-space checks. This package holds libvexmora with its headers, the\n\
recording tool vexmora-record and the recorder service vexmora-recorder with\n\
its systemd unit.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vexmora authors <maintainers@vexmora.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VX_DEB_BINARY}/conffiles ${VX_DEB_BINARY}/triggers
    ${VX_DEB_SOURCE}/postinst ${VX_DEB_SOURCE}/postrm)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
include(CPack)
