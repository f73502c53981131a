# cmake -DBUILD_DIR=... -DHOST_DIR=... -DWORK_DIR=... -DCXX=... -P PackageTest.cmake
file(REMOVE_RECURSE ${WORK_DIR})
# A sanitizer build installs an instrumented library: its hosts must be built the same way.
set(host_flags "")
if(SANITIZE STREQUAL "address")
  set(host_flags -fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  set(host_flags -fsanitize=thread)
endif()
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What the package holds.
file(GLOB_RECURSE shared ${prefix}/lib*/libvexmora.so.1)
file(GLOB_RECURSE static ${prefix}/lib*/libvexmora.a)
file(GLOB_RECURSE config ${prefix}/lib*/cmake/Vexmora/VexmoraConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/lib*/pkgconfig/vexmora.pc)
foreach(item shared static config pc)
  if(NOT ${item})
    message(FATAL_ERROR "the package has no ${item} file")
  endif()
endforeach()
foreach(f include/vexmora/control/VexmoraCtrl.h include/vexmora/control/EventProxy.h include/vexmora/platform/Bstr.h
          bin/vexmora-record share/vexmora/sample.mov)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the package has no ${f}")
  endif()
endforeach()
run(readelf -d ${shared})
if(NOT run_output MATCHES "Library soname: \\[libvexmora\\.so\\.1\\]")
  message(FATAL_ERROR "libvexmora.so.1 has no versioned SONAME:\n${run_output}")
endif()

# A host found with find_package, recording one second.
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${host_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
file(MAKE_DIRECTORY ${WORK_DIR}/rec)
run(${WORK_DIR}/host/vexmora-host ${WORK_DIR}/rec)
if(NOT run_output MATCHES "ProcessBegin [0-9]+ ${WORK_DIR}/rec/[^\n]*\\.avi\nProcessEnd")
  message(FATAL_ERROR "the host saw no file begin and end:\n${run_output}")
endif()
file(GLOB avi ${WORK_DIR}/rec/*.avi)
if(NOT avi)
  message(FATAL_ERROR "the host recorded no file")
endif()

# The same host built from the pkg-config file alone, against the static library.
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(pkg-config --cflags --libs --static vexmora)
separate_arguments(flags UNIX_COMMAND "${run_output}")
list(TRANSFORM flags REPLACE "^-lvexmora$" "-l:libvexmora.a")
run(${CXX} -std=c++17 ${host_flags} ${HOST_DIR}/host.cpp ${flags} -o ${WORK_DIR}/host-pc)
file(MAKE_DIRECTORY ${WORK_DIR}/rec-pc)
run(${WORK_DIR}/host-pc ${WORK_DIR}/rec-pc)
if(NOT run_output MATCHES "ProcessEnd")
  message(FATAL_ERROR "the pkg-config host saw no file end:\n${run_output}")
endif()

# The installed tool finds its installed sample.
run(${prefix}/bin/vexmora-record --pre 0 --duration 1 --max-file 1 --out ${WORK_DIR}/rec-tool)
if(NOT run_output MATCHES "nothing lost")
  message(FATAL_ERROR "the installed tool did not record its sample:\n${run_output}")
endif()
