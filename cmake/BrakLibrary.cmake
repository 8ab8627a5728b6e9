# brak_library(<target> [DEPS <libs...>] [PUBLIC_LIBS <libs...>])
# One static library per source folder: every .cpp below the calling folder
# belongs to it, so adding a file needs no edit here.
function(brak_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  brak_unity_sources(sources ${target} ${sources})
  add_library(${target} STATIC ${sources})
  if(BRAK_LIBRARY_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${BRAK_LIBRARY_OPTIMIZE})
  endif()
  target_compile_options(${target} PRIVATE ${BRAK_COVERAGE_OPTIONS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# brak_test(<target> <source folder> <libs...> [ENV <VAR=value...>] [FIXTURES <name>] [TIMEOUT <s>]
#           [SPLIT <suites...>])
# One GoogleTest executable per library; each test runs headless. FIXTURES
# names a CTest fixture every test of the executable requires; TIMEOUT
# replaces the 300 s each test may take. CTest runs each suite in one
# process, and each test of a SPLIT suite in its own.
function(brak_test target folder)
  cmake_parse_arguments(ARG "" "FIXTURES;TIMEOUT" "ENV;SPLIT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  brak_unity_sources(sources ${target} ${sources})
  add_executable(${target} ${sources})
  # One main for every test program: it tells CTest a run that only skipped.
  if(NOT TARGET brak_test_main)
    add_library(brak_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(brak_test_main PUBLIC GTest::gtest)
    if(BRAK_UNITY)
      # GoogleTest's headers, a third of a unit's compile, compiled once for
      # every test program (the build without units still compiles each
      # source with what it includes itself). Without the headers' dates
      # in it, the compiled header that the compiler cache serves to
      # another clone still fits.
      target_link_libraries(brak_test_main PRIVATE GTest::gmock)
      target_precompile_headers(brak_test_main PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
      if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(brak_test_main PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      endif()
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS} brak_test_main GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(BRAK_UNITY)
    # The units include their sources from the checkout.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(${target} REUSE_FROM brak_test_main)
  endif()
  brak_paths(${target} BRAK_TEST_DATA_DIR "${PROJECT_SOURCE_DIR}/tests/data")
  # CTest starts every test (and the test listing) through env with the
  # headless settings.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "env;${BRAK_TEST_ENVIRONMENT};${ARG_ENV}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(launcher env ${BRAK_TEST_ENVIRONMENT} ${ARG_ENV})
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(BRAK_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(BRAK_LAUNCHER [==[${launcher}]==])
set(BRAK_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(BRAK_TIMEOUT ${ARG_TIMEOUT})
set(BRAK_FIXTURES [==[${ARG_FIXTURES}]==])
set(BRAK_SPLIT [==[${ARG_SPLIT}]==])
set(BRAK_LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(BRAK_SETTINGS_FILE [==[${include_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/BrakTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# brak_paths(<target> <NAME> <value> [<NAME> <value>...]): the program's
# sources read each NAME, a folder or program of this checkout or build, as
# a const char*. The values live in one generated source per program, so
# the compile commands of its other objects hold no path of the clone and
# the compiler cache serves them to a clone in any folder.
function(brak_paths target)
  get_target_property(source ${target} BRAK_PATHS_SOURCE)
  if(NOT source)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/paths/${target}.cpp)
    set_target_properties(${target} PROPERTIES BRAK_PATHS_SOURCE ${source})
    target_sources(${target} PRIVATE ${source})
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/BuildPath.h)
    # A deferred call reads its arguments when it runs: spell the name out now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL brak_write_paths ${target})")
  endif()
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name value)
    target_compile_definitions(${target} PRIVATE "${name}=brakBuildPath(\"${name}\")")
    set_property(TARGET ${target} APPEND PROPERTY BRAK_PATHS "${name}" "${value}")
  endwhile()
endfunction()

# Writes the source brak_paths named for <target>: the first value given
# for a name holds.
function(brak_write_paths target)
  get_target_property(source ${target} BRAK_PATHS_SOURCE)
  get_target_property(pairs ${target} BRAK_PATHS)
  set(rows "")
  set(seen)
  while(pairs)
    list(POP_FRONT pairs name value)
    if(name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND rows "        {\"${name}\", \"${value}\"},\n")
  endwhile()
  file(GENERATE OUTPUT ${source} CONTENT "// Written by the build: the folders and programs this program reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* brakBuildPath(const char* name)
{
    static const char* const paths[][2] = {
${rows}    };
    for (const auto& path : paths) {
        if (std::strcmp(path[0], name) == 0) {
            return path[1];
        }
    }
    std::fprintf(stderr, \"no build path named %s\\n\", name);
    std::abort();
}
")
endfunction()
