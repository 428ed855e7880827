# Helpers shared by every module's CMakeLists.

# mv_library(NAME SOURCES... [LIBS ...]): the library of one module, with
# the repository root as include root ("platform/core/win_types.h"). It is a
# shared library, so that a program and the libraries it loads at run time
# share one copy of the platform's process state (handle table, last error,
# loaded modules, windows).
function(mv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
endfunction()

# mv_test(NAME SOURCES... [LIBS ...]): a GoogleTest program beside its module.
# Each case runs as its own ctest entry, so cases run in parallel.
function(mv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# mv_shared_deliverable(NAME SOURCES... [LIBS ...]): a deliverable that is a
# shared library (device libraries, drivers, the provider, the control). The
# file is named after the deliverable without a prefix ("PvDrv.so"), so the
# loader finds "PvDrv.dll" as the system names it.
function(mv_shared_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
endfunction()

# mv_program_deliverable(NAME SOURCES... [LIBS ...]): a deliverable program.
function(mv_program_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
endfunction()
