# How the shipped binaries are linked.
#
# kv_release_binary(<target>): a release build keeps only the sections the
# program reaches and no symbols or debug information (most of an unstripped
# binary is the static runtime's debug information).
function(kv_release_binary target)
  if(NOT MSVC)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-Wl,--gc-sections -s>)
  endif()
endfunction()

# kv_delay_load(<target> <dll base name>...): the target loads these system
# libraries at the first call into them instead of at process start.
#
# mingw: a delay-load import library per DLL is made with dlltool and put in a
# folder of the target's own that its link searches first, so every -l<name> of
# the target (direct, inherited or the compiler driver's own) takes the delayed one.
# binutils' x64 delay-load thunk does not keep the floating-point argument
# registers: a function taking a double must be resolved explicitly (see
# DateTime.cpp). The x86 thunk keeps every argument (all on the stack but ECX and
# EDX, which it saves); delayload_test checks both.
set(KV_DELAYLIB_DIR ${CMAKE_BINARY_DIR}/delayload)
set(KV_MAKE_DELAYLIB ${CMAKE_CURRENT_LIST_DIR}/make-delaylib.sh)
# The toolchain's dlltool sits beside its nm (x86_64-w64-mingw32-nm, -dlltool;
# i686-w64-mingw32-nm, -dlltool).
if(NOT MSVC)
  string(REGEX REPLACE "nm$" "dlltool" KV_DLLTOOL "${CMAKE_NM}")
  if(NOT EXISTS "${KV_DLLTOOL}")
    message(FATAL_ERROR "No dlltool beside ${CMAKE_NM}; the delay-load libraries need it.")
  endif()
endif()

function(kv_delay_load target)
  if(MSVC)
    foreach(dll ${ARGN})
      target_link_options(${target} PRIVATE /DELAYLOAD:${dll}.dll)
    endforeach()
    target_link_libraries(${target} PRIVATE delayimp)
    return()
  endif()
  # A folder per target: a target delay-loads exactly the libraries it names.
  set(dir ${KV_DELAYLIB_DIR}/${target})
  set(outputs)
  foreach(dll ${ARGN})
    set(out ${dir}/lib${dll}.a)
    find_library(kv_import_${dll} NAMES lib${dll}.a ${dll} REQUIRED)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${KV_MAKE_DELAYLIB} ${CMAKE_NM} ${KV_DLLTOOL} ${kv_import_${dll}} ${dll}.dll ${out} ${KV_ARCH}
      DEPENDS ${KV_MAKE_DELAYLIB}
      COMMENT "Delay-load library for ${dll}.dll (${target})" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  # A library dropped from the list must not stay behind in the folder.
  file(GLOB existing ${dir}/lib*.a)
  foreach(file ${existing})
    if(NOT file IN_LIST outputs)
      file(REMOVE ${file})
    endif()
  endforeach()
  add_custom_target(${target}_delaylibs DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delaylibs)
  target_link_options(${target} PRIVATE -L${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${outputs})
endfunction()

# kv_compact_code(<target>): a release build optimises the target's own code for
# size rather than speed. The notifier mostly waits, and the pages of its image are
# memory it holds for hours (Wine even reads the whole image into private memory);
# -O3's inlining and unrolling nearly doubled our part of it for no time anyone
# notices.
function(kv_compact_code target)
  if(MSVC)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:/O1>)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
  endif()
endfunction()

# The product's version, written once: the project's VERSION (CMakeLists.txt). A
# fourth number, when the project gives none, is 0.
if(PROJECT_VERSION_TWEAK STREQUAL "")
  set(KV_VERSION_BUILD 0)
else()
  set(KV_VERSION_BUILD ${PROJECT_VERSION_TWEAK})
endif()
set(KV_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${KV_VERSION_BUILD}")
set(KV_VERSION_DIR ${CMAKE_BINARY_DIR}/generated/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/KvVersion.h.in ${KV_VERSION_DIR}/KvVersion.h @ONLY)
# KvVersion.h for code (the trace names the version) and tests.
add_library(KvVersion INTERFACE)
target_include_directories(KvVersion INTERFACE ${KV_VERSION_DIR})

set(KV_SOURCE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# kv_version_info(<target> <description>): the target carries the shared version
# resource (KvVersionInfo.rc) with its own description, internal name and file name.
function(kv_version_info target description)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/version/${target}.version.rc)
  file(GENERATE OUTPUT ${rc} CONTENT
"// Made by kv_version_info (cmake/KvBinaries.cmake).
#define KV_FILE_DESCRIPTION \"${description}\"
#define KV_INTERNAL_NAME \"$<TARGET_FILE_BASE_NAME:${target}>\"
#define KV_ORIGINAL_FILENAME \"$<TARGET_FILE_NAME:${target}>\"
#define KV_FILE_TYPE $<IF:$<STREQUAL:$<TARGET_PROPERTY:${target},TYPE>,SHARED_LIBRARY>,VFT_DLL,VFT_APP>
#include \"KvVersionInfo.rc\"
")
  set_source_files_properties(${rc} PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${KV_VERSION_DIR}>
                             $<$<COMPILE_LANGUAGE:RC>:${KV_SOURCE_CMAKE_DIR}>)
endfunction()
