# The same code as 64-bit Windows; its tests run under the 64-bit Wine loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# CTest runs each test program through scripts/run-windows-test.sh, which
# judges it by its own verdict (GoogleTest's report), not the exit code alone.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_kestrova_scripts "${CMAKE_CURRENT_LIST_DIR}/../scripts" ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_kestrova_scripts}/run-windows-test.sh" /usr/lib/wine/wine64)
endif()
