# cmake -DFILE=<exe or dll> -DOBJDUMP=<objdump> -P CheckImports.cmake
# Fails when the Windows binary imports a DLL that is not part of Windows itself (a MinGW runtime DLL
# such as libgcc_s_dw2-1.dll, libstdc++-6.dll or libwinpthread-1.dll means the static link broke).
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32 user32 gdi32 advapi32 msvcrt ws2_32 wsock32 ole32 oleaut32 shell32 shlwapi comctl32
    comdlg32 rpcrt4 version bcrypt ntdll secur32 crypt32 winmm imm32 uxtheme atl atl80 atl100 mswsock iphlpapi
    dbghelp psapi userenv)
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed (${rc})")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${FILE}: no imported DLL found; is it a Windows binary?")
endif()
set(foreign)
foreach(line ${lines})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  string(REGEX REPLACE "\\.dll$" "" base "${lower}")
  if(NOT base IN_LIST system_dlls AND NOT base MATCHES "^api-ms-win-")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${FILE} imports DLLs that are not part of Windows: ${foreign}")
endif()
message(STATUS "${FILE}: system DLLs only")
