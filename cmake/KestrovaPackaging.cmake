# What `cmake --install` puts where, and the packages CPack makes of it.
#
# The library reads "Common Scenario.snr" from its own folder and
# kestrova-host loads the library beside itself, so the shipped files live in
# one folder: on Windows the package's root, on Linux lib/kestrova, with
# kestrova-host and kestrova-scn linked from bin (the programs find their
# folder through the link). The header and the README go where each system
# keeps them.
#
# Two components: "runtime", the stripped binaries and the files above, and
# "debug", each binary's debug information in a separate file (.debug/NAME.debug
# beside the binary, where gdb looks for it through the binary's debug link).
#
#   cmake --install build/ship --strip --prefix DIR      the runtime, stripped
#   cpack --config build/ship/CPackConfig.cmake          .tar.gz and .deb
#   cpack --config build/win32/CPackConfig.cmake         .zip (likewise win64)

if(WIN32)
  set(KESTROVA_INSTALL_DIR ".")
  set(KESTROVA_DOC_DIR ".")
  set(KESTROVA_INCLUDE_DIR ".")
else()
  set(KESTROVA_INSTALL_DIR "lib/kestrova")
  set(KESTROVA_DOC_DIR "share/doc/kestrova")
  set(KESTROVA_INCLUDE_DIR "include")
endif()

# kestrova_ship(TARGET): installs a shipped binary in the runtime component
# and its debug information, kept aside before anything strips it, in the
# debug component; the build's own binary gets a debug link that names the
# file. Called where each shipped target is made.
function(kestrova_ship target)
  install(TARGETS ${target}
          RUNTIME DESTINATION "${KESTROVA_INSTALL_DIR}" COMPONENT runtime
          LIBRARY DESTINATION "${KESTROVA_INSTALL_DIR}" COMPONENT runtime)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(debug "$<TARGET_FILE_DIR:${target}>/.debug/$<TARGET_FILE_NAME:${target}>.debug")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/.debug"
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${target}>" "${debug}"
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.gnu_debuglink "--add-gnu-debuglink=${debug}" "$<TARGET_FILE:${target}>"
    VERBATIM)
  install(FILES "${debug}" DESTINATION "${KESTROVA_INSTALL_DIR}/.debug" COMPONENT debug)
endfunction()

install(FILES "${PROJECT_SOURCE_DIR}/examples/Common Scenario.snr" "${PROJECT_SOURCE_DIR}/examples/prompts.tsv"
        DESTINATION "${KESTROVA_INSTALL_DIR}" COMPONENT runtime)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${KESTROVA_DOC_DIR}" COMPONENT runtime)
install(FILES "${PROJECT_SOURCE_DIR}/include/Kestrova.h" DESTINATION "${KESTROVA_INCLUDE_DIR}" COMPONENT runtime)
if(NOT WIN32)
  foreach(program kestrova-host kestrova-scn)
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(CREATE_LINK \"../${KESTROVA_INSTALL_DIR}/${program}\"
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" SYMBOLIC)"
      COMPONENT runtime)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME "kestrova")
set(CPACK_PACKAGE_VENDOR "Kestrova")
set(CPACK_PACKAGE_CONTACT "Kestrova developers <kestrova@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice-message composer plug-in for telephony hosts")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime debug)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  # One folder in the ZIP, which is the folder the host loads the DLL from.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KESTROVA_PACKAGE_SYSTEM "windows-i686")
  else()
    set(KESTROVA_PACKAGE_SYSTEM "windows-x86_64")
  endif()
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(KESTROVA_PACKAGE_SYSTEM "linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
endif()
set(CPACK_PACKAGE_FILE_NAME "kestrova-${PROJECT_VERSION}-${KESTROVA_PACKAGE_SYSTEM}")
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME "kestrova-${PROJECT_VERSION}-${KESTROVA_PACKAGE_SYSTEM}")
set(CPACK_ARCHIVE_DEBUG_FILE_NAME "kestrova-${PROJECT_VERSION}-${KESTROVA_PACKAGE_SYSTEM}-debug")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "kestrova")
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME "kestrova-dbg")
set(CPACK_DEBIAN_RUNTIME_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_DEBUG_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "kestrova (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6")
include(CPack)
