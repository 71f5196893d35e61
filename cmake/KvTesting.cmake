# GoogleTest from its sources (Debian's package by default), built with our
# toolchain, and the registration of test executables (one Wine process per
# executable).
set(KV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source folder (the one holding CMakeLists.txt)")
if(NOT EXISTS ${KV_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in KV_GTEST_SOURCE_DIR=${KV_GTEST_SOURCE_DIR}; "
                      "install Debian's googletest package (scripts/setup.sh) or point the variable at a copy.")
endif()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# State of the shared Wine prefix that test executables change or depend on. Those
# holding the same lock never run at the same time under `ctest -j`; the others run
# side by side (docs/testing-under-wine.md).
#   trace-config     the trace configuration in the registry and the log files it
#                    names: every executable built with the trace reads it at start,
#                    and may empty the logs another test reads. Held by every test
#                    executable but those listed as free of the trace, so a new one
#                    is safe until someone shows it needs no lock.
#   windows-version  the Windows version and edition the prefix reports (the sandbox
#                    check and the tray code depend on it)
set(KV_TEST_WITHOUT_TRACE sandbox_test smoke_test)
set(KV_TEST_WINDOWS_VERSION sandbox_test ui_tray_test mainwnd_test e2e_test)

# kv_test_locks(<target> <variable>): the resource locks of a test executable.
function(kv_test_locks target variable)
  set(locks)
  if(NOT target IN_LIST KV_TEST_WITHOUT_TRACE)
    list(APPEND locks trace-config)
  endif()
  if(target IN_LIST KV_TEST_WINDOWS_VERSION)
    list(APPEND locks windows-version)
  endif()
  set(${variable} "${locks}" PARENT_SCOPE)
endfunction()

# kv_add_test(<target> [OWN_MAIN] [TIMEOUT seconds]): registers a GoogleTest
# executable. All its cases run in one process, so a test run starts few Wine
# processes; scripts/wine-gtest fails the test when that process ends before every
# case it lists has run. OWN_MAIN: the target brings its own main().
function(kv_add_test target)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  add_test(NAME ${target} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-gtest 0 1 $<TARGET_FILE:${target}>
                                    --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  kv_test_locks(${target} locks)
  if(locks)
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# kv_add_sharded_test(<target> SHARDS <count> [TIMEOUT seconds]): registers a
# GoogleTest executable as <count> tests, <target>_0 to <target>_<count-1>, that
# each run their share of the cases (scripts/wine-gtest). Shard 0 runs in the run's
# prefix and holds the target's resource locks; every other shard runs in a prefix
# and on a display of its own, so it runs beside anything.
function(kv_add_sharded_test target)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT" "" ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gtest GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  kv_test_locks(${target} locks)
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(name ${target}_${index})
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-gtest ${index} ${ARG_SHARDS}
                                  $<TARGET_FILE:${target}> --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                         WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    if(index EQUAL 0 AND locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endforeach()
endfunction()
