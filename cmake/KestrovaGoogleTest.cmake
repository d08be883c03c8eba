# Finds GoogleTest and sets KESTROVA_GTEST_FOUND; the tests link
# GTest::gtest and GTest::gtest_main.
#
# First the installed package's CMake config (Debian: libgtest-dev), then
# GoogleTest's sources (Debian: googletest, in /usr/src/googletest), built
# inside this tree. A cross build looks for packages in its target's root
# only: the build machine's package is of no use to it, so it builds the
# sources with the cross compiler.
set(KESTROVA_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest's sources, built when no GTest package is found")

if(CMAKE_CROSSCOMPILING AND NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

set(KESTROVA_GTEST_FOUND FALSE)
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  set(KESTROVA_GTEST_FOUND TRUE)
else()
  find_package(GTest CONFIG QUIET)
  if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
    set(KESTROVA_GTEST_FOUND TRUE)
    message(STATUS "GoogleTest: package ${GTest_DIR}")
  elseif(EXISTS "${KESTROVA_GTEST_SOURCE_DIR}/CMakeLists.txt")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${KESTROVA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # Recent sources name their targets GTest:: themselves.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
    endif()
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    set(KESTROVA_GTEST_FOUND TRUE)
    message(STATUS "GoogleTest: built from ${KESTROVA_GTEST_SOURCE_DIR}")
  else()
    message(WARNING
      "GoogleTest was not found: no GTest package config (Debian: libgtest-dev) and no sources in "
      "${KESTROVA_GTEST_SOURCE_DIR} (Debian: googletest). The library and the programs build; the tests do "
      "not. Install one of them, or set GTest_DIR or KESTROVA_GTEST_SOURCE_DIR, and configure again "
      "(KESTROVA_TESTS=OFF builds without tests and without this warning).")
  endif()
endif()
