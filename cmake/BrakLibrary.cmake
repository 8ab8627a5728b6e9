# brak_library(<target> [DEPS <libs...>] [PUBLIC_LIBS <libs...>])
# One static library per source folder: every .cpp below the calling folder
# belongs to it, so adding a file needs no edit here.
function(brak_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  brak_unity_sources(sources ${target} ${sources})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# brak_test(<target> <source folder> <libs...> [ENV <VAR=value...>] [FIXTURES <name>] [TIMEOUT <s>])
# One GoogleTest executable per library; each test runs headless. FIXTURES
# names a CTest fixture every test of the executable requires; TIMEOUT
# replaces the 300 s each test may take.
function(brak_test target folder)
  cmake_parse_arguments(ARG "" "FIXTURES;TIMEOUT" "ENV" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  brak_unity_sources(sources ${target} ${sources})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(BRAK_UNITY)
    # The units include their sources from the checkout.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  target_compile_definitions(${target} PRIVATE BRAK_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # CTest starts every test (and the test listing) through env with the
  # headless settings.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "env;${BRAK_TEST_ENVIRONMENT};${ARG_ENV}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(fixtures)
  if(ARG_FIXTURES)
    set(fixtures FIXTURES_REQUIRED ${ARG_FIXTURES})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${fixtures})
endfunction()
