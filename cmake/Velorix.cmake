# velorix_layer(NAME DIR DEPS...): a static library of every .cpp below DIR
# (an interface library while DIR has none yet).
function(velorix_layer name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  set(target velorix_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
    set_target_properties(${target} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# Every layer of the list links every other: static libraries may form cycles.
function(velorix_link_cycle)
  foreach(a IN LISTS ARGN)
    get_target_property(type velorix_${a} TYPE)
    foreach(b IN LISTS ARGN)
      if(NOT a STREQUAL b)
        if(type STREQUAL "INTERFACE_LIBRARY")
          target_link_libraries(velorix_${a} INTERFACE velorix_${b})
        else()
          target_link_libraries(velorix_${a} PUBLIC velorix_${b})
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# velorix_test(NAME DIR LIBS...): one GoogleTest program of every .cpp below DIR,
# each test registered with CTest.
function(velorix_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock velorix_testsupport)
  target_compile_definitions(test_${name} PRIVATE
    VELORIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELORIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VELORIX_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  # Programs that map windows or send X input share one display: their tests take turns, or
  # one test's window would take another's pointer and keys.
  set(lock "")
  if(name IN_LIST VELORIX_X_EXCLUSIVE_TESTS)
    set(lock RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELORIX_NO_DIALOGS=1" ${lock})
endfunction()

# velorix_bench(NAME SOURCES... LIBS ...): a Google Benchmark program (built, never run by the tests).
function(velorix_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
