# The product's target: 32-bit Windows. Its tests run under 32-bit Wine with
# each process inside qemu-i386: the runner that scripts/wine32/setup.sh lays
# out in build/wine32 (KESTROVA_WINE32 names another), through
# scripts/run-windows-test.sh, which judges each test program by its own
# verdict.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Doubles are computed with SSE2, as on x86_64: the x87 unit rounds to the
# precision its control word says, which is the host thread's business, so
# the same decimal could read as another double. Every x86 processor of this
# century has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_kestrova_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  if(NOT DEFINED KESTROVA_WINE32)
    set(KESTROVA_WINE32 "${_kestrova_root}/build/wine32")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_kestrova_root}/scripts/run-windows-test.sh" "${KESTROVA_WINE32}/bin/wine32")
endif()
