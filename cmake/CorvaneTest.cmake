# corvane_add_test(<name> SOURCES ... [LINKS ...] [LABELS ...])
# One GoogleTest executable. CTest gets one test per GoogleTest case, named
# "<name>.<Suite>.<Case>", so that a failure names its case and `ctest -R <name>` still selects
# the whole executable. The cases are listed when CTest starts, not after each link, so a tree
# that builds only some executables (the ThreadSanitizer one) lists only those.
include(GoogleTest)

option(CORVANE_TEST_UNITY "Compile each test executable's sources as one unit" ON)

# Test code is compiled without optimisation in every tree: the code under test keeps its build
# type's flags, and the test bodies (mostly GoogleTest's templates) build in half the time. One
# unit per executable reads GoogleTest's headers once; turn it off to rebuild a single edited
# test file on its own.
function(corvane_test_code target)
  target_compile_options(${target} PRIVATE -O0)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${CORVANE_TEST_UNITY}
                                             UNITY_BUILD_BATCH_SIZE 0)
  if(CORVANE_TEST_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The unit includes the sources, so GCC takes a test of a fixture in an anonymous namespace
    # for a header's type deriving from a file-local one.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(corvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LINKS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  corvane_test_code(${name})
  # One value per property: the discovery script splits property lists again, escaped or not,
  # so the second variable goes through ENVIRONMENT_MODIFICATION.
  set(properties ENVIRONMENT "CORVANE_PLUGIN_DIR=${CORVANE_PLUGIN_DIR}"
                 ENVIRONMENT_MODIFICATION "CORVANE_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # Listing runs the program; sanitizer builds on a busy machine start slowly. Parameterised
  # cases are named by their generators; the printed parameter (raw bytes, with addresses that
  # change from run to run) stays out of the name.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES ${properties})
endfunction()
