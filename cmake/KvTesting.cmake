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
set(KV_TEST_WITHOUT_TRACE sandbox_test smoke_test version_test)
set(KV_TEST_WINDOWS_VERSION sandbox_test ui_tray_test mainwnd_test e2e_test)

# An executable registered for both architectures also holds a lock of its own name
# (kv_add_test ... X86): its x64 and x86 builds change the same state of the prefix
# (one WoW64 prefix runs both) and never run at the same time.
#
# kv_test_locks(<target> <variable> [X86]): the resource locks of a test executable.
function(kv_test_locks target variable)
  set(locks)
  if("X86" IN_LIST ARGN)
    list(APPEND locks ${target})
  endif()
  if(NOT target IN_LIST KV_TEST_WITHOUT_TRACE)
    list(APPEND locks trace-config)
  endif()
  if(target IN_LIST KV_TEST_WINDOWS_VERSION)
    list(APPEND locks windows-version)
  endif()
  set(${variable} "${locks}" PARENT_SCOPE)
endfunction()

# kv_x86_test(<target> <name> <timeout> <locks> <arguments>...): in the x64 build,
# registers the x86 build's <target>.exe (built in ${KV_X86_BINARY_DIR}) as the test
# <name>, run by the same runner in the same prefix. The x86 build registers
# nothing for the other architecture; it only makes its executables.
function(kv_x86_test target name timeout locks)
  set_property(GLOBAL APPEND PROPERTY KV_X86_TESTS ${target})
  if(NOT KV_ARCH STREQUAL "x64" OR NOT KV_WITH_X86)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-gtest 0 1 ${KV_X86_BINARY_DIR}/bin/${target}.exe
                                  --gtest_brief=1 ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} WORKING_DIRECTORY ${KV_X86_BINARY_DIR}/bin
                       LABELS x86)
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# kv_add_test(<target> [OWN_MAIN] [TIMEOUT seconds] [X86]): registers a GoogleTest
# executable. All its cases run in one process, so a test run starts few Wine
# processes; scripts/wine-gtest fails the test when that process ends before every
# case it lists has run. OWN_MAIN: the target brings its own main(). X86: the x86
# build of the same executable runs too, as <target>_x86.
function(kv_add_test target)
  cmake_parse_arguments(ARG "OWN_MAIN;X86" "TIMEOUT" "" ${ARGN})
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
                       WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} LABELS ${KV_ARCH})
  if(ARG_X86)
    kv_test_locks(${target} locks X86)
    kv_x86_test(${target} ${target}_x86 ${ARG_TIMEOUT} "${locks}")
  else()
    kv_test_locks(${target} locks)
  endif()
  if(locks)
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# kv_add_sharded_test(<target> SHARDS <count> [TIMEOUT seconds] [X86 <gtest filter>]):
# registers a GoogleTest executable as <count> tests, <target>_0 to
# <target>_<count-1>, that each run their share of the cases (scripts/wine-gtest).
# Shard 0 runs in the run's prefix and holds the target's resource locks; every
# other shard runs in a prefix and on a display of its own, so it runs beside
# anything. X86: the cases of the filter run in the x86 build too, whole, as
# <target>_x86 in the run's prefix with shard 0's locks.
function(kv_add_sharded_test target)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT;X86" "" ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gtest GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_X86)
    kv_test_locks(${target} locks X86)
    kv_x86_test(${target} ${target}_x86 ${ARG_TIMEOUT} "${locks}" --gtest_filter=${ARG_X86})
  else()
    kv_test_locks(${target} locks)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(name ${target}_${index})
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-gtest ${index} ${ARG_SHARDS}
                                  $<TARGET_FILE:${target}> --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                         WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} LABELS ${KV_ARCH})
    if(index EQUAL 0 AND locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endforeach()
endfunction()
