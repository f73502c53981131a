# cmake -DROOT=<tree> -P Layering.cmake: fails, naming each offending line, when a file includes a layer
# above its own (or a sibling at its level), when a file outside platform/ includes an OS header or reads
# errno, or when the public header includes anything of ours but its own folder.
#
# Layers, lowest first; a file may include its own folder and the folders of lower layers.
set(layers platform trace ringbuffer record control api "com tools")
# Headers of others that are not the OS's, by prefix: the C++ standard library, and what the tool and
# the tests build on.
set(std_headers
  algorithm any array atomic bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes climits clocale
  cmath codecvt complex condition_variable csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime
  cuchar cwchar cwctype deque exception execution filesystem forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory memory_resource
  mutex new numeric optional ostream queue random ratio regex scoped_allocator set shared_mutex sstream stack
  stdexcept streambuf string string_view system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector)
# The libraries the tools build on: FFmpeg, CLI11, xxHash, and the service's YAML, HTTP, JSON, its
# service manager's notifications and its metrics.
set(library_prefixes "libavformat/" "libavcodec/" "libavutil/" "libswresample/" "CLI/" "xxhash.h" "yaml-cpp/"
    "httplib.h" "nlohmann/" "systemd/sd-daemon.h" "prometheus/")
# The COM frame is the Windows COM surface itself: it includes the OS's COM headers by design.
set(os_headers_allowed platform com)

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P Layering.cmake")
endif()

# Rank of a top folder; the public header folder include/ is the api layer's.
function(layer_of folder out)
  if(folder STREQUAL "include")
    set(folder api)
  endif()
  set(rank 0)
  foreach(level ${layers})
    separate_arguments(members UNIX_COMMAND "${level}")
    if(folder IN_LIST members)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

set(faults)
file(GLOB_RECURSE files RELATIVE ${ROOT}
     ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/trace/*.h ${ROOT}/trace/*.cpp
     ${ROOT}/ringbuffer/*.h ${ROOT}/ringbuffer/*.cpp ${ROOT}/record/*.h ${ROOT}/record/*.cpp
     ${ROOT}/control/*.h ${ROOT}/control/*.cpp ${ROOT}/api/*.h ${ROOT}/api/*.cpp ${ROOT}/include/*.h
     ${ROOT}/com/*.h ${ROOT}/com/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder "${file}")
  layer_of(${folder} rank)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 kind)
    list(GET parts 1 header)
    if(kind STREQUAL "\"")
      if(folder STREQUAL "include")
        list(APPEND faults "${file}: the public header includes \"${header}\", but it may use the standard library only")
        continue()
      endif()
      if(NOT header MATCHES "/")
        continue()  # a file beside it, or one the build generates there
      endif()
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(target STREQUAL "vexmora")
        set(target include)
      endif()
      if(target STREQUAL folder OR (folder STREQUAL "api" AND target STREQUAL "include"))
        continue()
      endif()
      layer_of(${target} target_rank)
      if(target_rank LESS 0)
        list(APPEND faults "${file}: includes \"${header}\" of no layer")
      elseif(NOT target_rank LESS rank)
        list(APPEND faults "${file}: includes \"${header}\" of ${target}/, a layer not below ${folder}/")
      endif()
    else()
      if(folder IN_LIST os_headers_allowed OR header IN_LIST std_headers)
        continue()
      endif()
      # The public header may include its siblings, such as the version header the build makes.
      if(folder STREQUAL "include" AND header MATCHES "^vexmora/")
        continue()
      endif()
      set(known FALSE)
      foreach(prefix ${library_prefixes})
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(known TRUE)
        endif()
      endforeach()
      if(NOT known)
        list(APPEND faults "${file}: includes the OS header <${header}>, which only platform/ may")
      endif()
    endif()
  endforeach()
endforeach()

# The recorder reads errno through the platform layer (vx::LastErrorNumber): a system call may not set it
# at all (pthread_create returns its error), and the platform knows which calls do. The host programs
# keep it across their signal handlers, and the COM frame is the platform's kin. Words in strings and
# comments do not count.
set(errno_allowed platform com tools)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder IN_LIST errno_allowed)
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "errno")
  foreach(line ${lines})
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${line}")
    string(REGEX REPLACE "//.*$" "" code "${code}")
    if(code MATCHES "(^|[^A-Za-z0-9_])errno([^A-Za-z0-9_]|$)")
      list(APPEND faults "${file}: reads errno, which only platform/ may (vx::LastErrorNumber)")
      break()
    endif()
  endforeach()
endforeach()

# One line each, unwrapped, so that a reader (and the fixture test) finds them whole.
foreach(fault ${faults})
  message(NOTICE "${fault}")
endforeach()
list(LENGTH faults broken)
if(broken GREATER 0)
  message(FATAL_ERROR "layering broken in ${broken} places")
endif()
list(LENGTH files count)
message(STATUS "layering holds in ${count} files")
