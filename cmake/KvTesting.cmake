# GoogleTest from Debian's sources, built with our toolchain, and the
# registration of test executables (one Wine process per executable).
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# kv_add_test(<target> [OWN_MAIN] [TIMEOUT seconds]): registers a GoogleTest
# executable. All its cases run in one process, so a test run starts few Wine
# processes. OWN_MAIN: the target brings its own main().
function(kv_add_test target)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endfunction()
