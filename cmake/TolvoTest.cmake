# tolvo_add_test(NAME SOURCES... LIBS...) builds one GoogleTest executable and
# registers its cases with CTest.
include(GoogleTest)
set(TOLVO_SKIP_TESTS "" CACHE STRING "Test executables not built or run in this build")
function(tolvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()  # a suite joins once it has test files
  endif()
  if(name IN_LIST TOLVO_SKIP_TESTS)
    # Not ported to this system yet (scripts/build-windows lists them).
    # Declared, so the suite's CMakeLists can still refer to it, but never
    # built or run.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
