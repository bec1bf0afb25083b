# velorix_layer(NAME DIR DEPS... [USES LAYER...]): the next layer up, a static library of every .cpp
# below DIR. Layers are declared from the ground up. A layer links the lower layers named after USES, or
# else the layer declared before it (and so every layer below); it compiles against a view of the source
# tree that holds only itself and the layers it links, directly or through them: symbolic links under
# build/layers/NAME. An include of a higher layer's header, or of a lower one it does not link, is not
# found there, so it fails to build; and a change to a layer relinks only the programs that link it.
function(velorix_layer name dir)
  cmake_parse_arguments(L "" "" "USES" ${ARGN})
  get_property(below GLOBAL PROPERTY VELORIX_TOP_LAYER)
  set(uses ${below})
  if(L_USES)
    list(TRANSFORM L_USES PREPEND velorix_ OUTPUT_VARIABLE uses)
  endif()
  set(dirs ${dir})
  foreach(used IN LISTS uses)
    get_property(used_dirs GLOBAL PROPERTY VELORIX_VIEW_DIRS_${used})
    list(APPEND dirs ${used_dirs})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  # A link left by an earlier configure to a layer no longer used goes (the link, not its target).
  get_property(lower GLOBAL PROPERTY VELORIX_LAYER_DIRS)
  foreach(layer_dir IN LISTS lower)
    if(NOT layer_dir IN_LIST dirs AND IS_SYMLINK ${view}/${layer_dir})
      file(REMOVE ${view}/${layer_dir})
    endif()
  endforeach()
  foreach(layer_dir IN LISTS dirs)
    get_filename_component(parent ${view}/${layer_dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer_dir} ${view}/${layer_dir} SYMBOLIC)
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  set(target velorix_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${view})
  target_link_libraries(${target} ${scope} ${uses} ${L_UNPARSED_ARGUMENTS})

  set_property(GLOBAL APPEND PROPERTY VELORIX_LAYER_DIRS ${dir})
  set_property(GLOBAL PROPERTY VELORIX_VIEW_DIRS_${target} ${dirs})
  set_property(GLOBAL PROPERTY VELORIX_TOP_LAYER ${target})
endfunction()

# velorix_test_code(TARGET): the target holds test code only, compiled for a quick build. The layers
# under test keep their optimization; the tests' own bodies, mostly assertions expanded in place, take a
# third less time to compile at -Og, and keep line tables.
function(velorix_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
endfunction()

# velorix_test(NAME DIR LIBS...): one GoogleTest program of every .cpp below DIR, each test registered
# with CTest. LIBS: the layer under test, or the layers it needs beside it.
function(velorix_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock velorix_testsupport)
  velorix_test_code(test_${name})
  # GoogleTest's headers parsed once per program, not once per test file (a third of a test file's
  # compile time).
  target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  target_compile_definitions(test_${name} PRIVATE
    VELORIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELORIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VELORIX_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  # Programs that map windows or send X input share one display: their tests take turns, or
  # one test's window would take another's pointer and keys.
  set(lock "")
  if(name IN_LIST VELORIX_X_EXCLUSIVE_TESTS)
    set(lock RESOURCE_LOCK x_display)
  endif()
  # Suites named "...Child" run only as child processes of other tests: they stay out of CTest's list.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Child.*"
    PROPERTIES ENVIRONMENT "VELORIX_NO_DIALOGS=1" ${VELORIX_SANITIZER_PROPERTIES} ${lock})
endfunction()

# velorix_bench(NAME SOURCES... LIBS ...): a Google Benchmark program (built, never run by the tests).
function(velorix_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
