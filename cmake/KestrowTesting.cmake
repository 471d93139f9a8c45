# GoogleTest built from Debian's sources with the project's compiler (also for mingw), and a
# helper that adds one test executable.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
if(KESTROW_WINDOWS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${KESTROW_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

include(GoogleTest)

# kestrow_add_test(NAME SOURCES... LIBRARIES...)
# Linux: each test case is a CTest test. Windows: one CTest test per executable, run under Wine.
function(kestrow_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} kestrow_test_support GTest::gmock_main kestrow_warnings)
  if(KESTROW_WINDOWS)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:kestrow_resources>)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
