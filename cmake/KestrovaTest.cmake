# kestrova_add_test(NAME name SOURCES ... LIBS ...)
# One GoogleTest program per unit. Under a cross build CTest runs it through
# CMAKE_CROSSCOMPILING_EMULATOR (wine64 for the x86_64 Windows build).
function(kestrova_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Every test may use what only tests need of the system (os_testing.h)
  # and of the engine (scnEngineTesting.h and the engine's own headers).
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kestrova_platform_testing kestrova_engine_testing
    GTest::gtest GTest::gtest_main
    kestrova_warnings)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    KESTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTROVA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
