# Shared build settings and the helpers that keep each folder's CMakeLists short.

set(TARN_WARNINGS -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
if(TARN_WERROR)
  list(APPEND TARN_WARNINGS -Werror)
endif()

if(TARN_SANITIZE OR TARN_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarn_fast_link(NAME)
# The GoogleTest and valgrind programs and the fuzz targets link with lld
# where the compiler can use it: their links take about a third of the
# default linker's time. The tool and the benchmark programs keep the default
# linker, so their code lies as users build it, and so do the trace programs,
# whose reports name functions from the symbol table it writes.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TARN_HAVE_LLD)
function(tarn_fast_link name)
  if(TARN_HAVE_LLD)
    target_link_options(${name} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# tarn_add_module(NAME [SRCS files...] [DEPS targets...])
# One static library per folder. Without SRCS every .cpp of the folder is taken.
function(tarn_add_module name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  if(NOT ARG_SRCS)
    file(GLOB ARG_SRCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SRCS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TARN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tarn_add_test(NAME [SRCS files...] [DEPS targets...])
# One GoogleTest executable per module folder under tests/.
function(tarn_add_test name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  if(NOT ARG_SRCS)
    file(GLOB ARG_SRCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SRCS})
  tarn_test_compile_settings(${name})
  target_link_libraries(${name} PRIVATE tarn_test_support ${ARG_DEPS} tarn_test_main)
  tarn_fast_link(${name})
  tarn_register_gtest(${name})
endfunction()

# tarn_register_gtest(NAME [TEST_PREFIX prefix])
# One CTest test per GoogleTest case, label case. A process's start-up costs
# more than most cases take (loading the program and registering every case
# it holds; under the sanitizers their runtime's set-up too), so the program
# also runs whole in TARN_TEST_SHARDS shards (GoogleTest's own sharding,
# label shard) side by side: run-tests runs the shards, or the cases a -R
# filter names.
set(TARN_TEST_SHARDS 8 CACHE STRING "Shards per test program")
function(tarn_register_gtest name)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "" ${ARGN})
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_TEST_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES LABELS case)
  math(EXPR last "${TARN_TEST_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(test ${ARG_TEST_PREFIX}${name}/shard_${i})
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES LABELS shard WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${TARN_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# Test code is compiled lighter than the library it tests, which keeps the
# build type's flags: its translation units are mostly GoogleTest macros,
# tables and oracle calls, where -O2 and full debug information cost most of
# the suite's build time and buy nothing. The headers most test files
# include are parsed once for the whole suite, in the precompiled header of
# tarn_test_pch (tests/CMakeLists.txt), which every test executable reuses.
# Under the sanitizers the test code is not optimised at all: their
# instrumentation of the large GoogleTest functions made -O1 cost three times
# the compile time of -O0, and the work the tests time is the library's,
# which keeps -O1.
function(tarn_test_compile_options name)
  if(TARN_SANITIZE)
    set(test_opt -O0)
  endif()
  # GCC 12 at -O1 takes std::string's own copies in `std::string(a) + b` for
  # accesses out of bounds (GCC bugs 105329, 105651); the library keeps these
  # warnings.
  target_compile_options(${name} PRIVATE ${TARN_WARNINGS}
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1> ${test_opt}
    $<$<CONFIG:RelWithDebInfo,Debug>:-g1>
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-restrict>")
endfunction()

# A test program's files are also compiled several to a compiler run (unity
# build): each run pays a few seconds of loading the precompiled header
# before it compiles anything. The test files keep their file-local names
# apart and undefine their macros, so any grouping compiles (eight files a
# run took a little less CPU and wall than whole programs on two cores). A
# program of one file gains nothing and keeps its own file name on its local
# symbols (the trace programs' reports name it).
set(TARN_TEST_UNITY_BATCH 8 CACHE STRING "Test files per compiler run (0: a whole program)")
function(tarn_test_compile_settings name)
  tarn_test_compile_options(${name})
  target_precompile_headers(${name} REUSE_FROM tarn_test_pch)
  get_target_property(sources ${name} SOURCES)
  list(LENGTH sources count)
  if(count GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARN_TEST_UNITY_BATCH})
    # GCC takes an included file's fixture in an anonymous namespace for a
    # header's, which other files could not share.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tarn_add_trace_test(NAME SRCS... [DEPS...] [LEAKS Suite.Test...] [NO_COVERAGE])
# A GoogleTest program whose tests trace kernels on this processor under
# single-step, once per secret, and compare the traces (tests/support/ct_trace.h):
# the check for the tiers valgrind cannot execute. Its tests carry the label
# trace, a stage of run-tests of its own. Built where the shipped code is
# (not under the sanitizers, whose instrumentation would be traced too).
# With LEAKS, the program's tests are planted leaks: one ctest each, which
# passes only when the check reports the traces differing inside a function
# whose name holds "leak_", or the decoder rejecting an instruction there.
# Otherwise the program's tests leave what they executed in
# trace-coverage/NAME (emptied first by trace_coverage_reset), and the run's
# one coverage test, trace_coverage (tests/CMakeLists.txt), runs after every
# trace program's tests: one line per kernel function over them all, failing
# on unexecuted instructions tests/support/trace_coverage_allow.txt does not
# grant (tests/support/trace_coverage.h). NO_COVERAGE leaves that out (the
# tracer's own tests, whose kernels are planted).
function(tarn_add_trace_test name)
  cmake_parse_arguments(ARG "NO_COVERAGE" "" "SRCS;DEPS;LEAKS" ${ARGN})
  if(TARN_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SRCS})
  tarn_test_compile_settings(${name})
  target_link_libraries(${name} PRIVATE tarn_test_trace ${ARG_DEPS} tarn_test_main)
  # Symbols bound at load time keep the dynamic linker out of the step
  # handler.
  target_link_options(${name} PRIVATE -Wl,-z,now)
  if(ARG_LEAKS)
    foreach(test ${ARG_LEAKS})
      add_test(NAME ${name}/${test} COMMAND ${name} --gtest_filter=${test})
      set_tests_properties(${name}/${test} PROPERTIES LABELS trace
        PASS_REGULAR_EXPRESSION "traces differ at step [0-9]+[^\n]*\n  secret 0: [^\n]*leak_;decoder cannot decode the instruction at [^\n]*leak_"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endforeach()
    return()
  endif()
  if(ARG_NO_COVERAGE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS trace)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/trace-coverage/${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS trace
    ENVIRONMENT TARN_TRACE_COVERAGE=${dir} FIXTURES_REQUIRED trace_coverage)
  set_property(GLOBAL APPEND PROPERTY TARN_TRACE_COVERAGE_PROGRAMS ${name})
endfunction()

# tarn_add_ct_test(NAME SRCS... [DEPS...] [TIERS tier...] [WILL_FAIL])
# A program run under valgrind memcheck: secret-dependent branches or indexes
# on data marked with ct_secret() fail it. With TIERS, one test NAME/<tier>
# per tier, the tier's name passed to the program (tests/support/ct_tier.h),
# reported skipped where the program says the processor lacks it or valgrind
# cannot execute it.
function(tarn_add_ct_test name)
  cmake_parse_arguments(ARG "WILL_FAIL" "" "SRCS;DEPS;TIERS" ${ARGN})
  # Only memcheck runs these: a build that cannot run them does not compile them.
  if(NOT TARN_VALGRIND OR TARN_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SRCS})
  target_compile_options(${name} PRIVATE ${TARN_WARNINGS})
  target_link_libraries(${name} PRIVATE tarn_test_support tarn_test_ct_as ${ARG_DEPS})
  tarn_fast_link(${name})
  # valgrind_launch (tests/CMakeLists.txt) tells the program the host's
  # processor features, so it runs the tiers valgrind executes but hides from
  # CPUID.
  add_dependencies(${name} valgrind_launch)
  set(command $<TARGET_FILE:valgrind_launch> ${TARN_VALGRIND} --error-exitcode=1 --quiet
      --track-origins=yes $<TARGET_FILE:${name}>)
  # Each is also run without valgrind, label ct_plain, for its own result
  # checks: the test command runs these as each processor class
  # (tests/support/test_as.h); a planted leak has none.
  if(ARG_TIERS)
    foreach(tier ${ARG_TIERS})
      add_test(NAME ${name}/${tier} COMMAND ${command} ${tier})
      # The skip code of tests/support/ct_tier.h.
      set_tests_properties(${name}/${tier} PROPERTIES LABELS ct SKIP_RETURN_CODE 77)
      add_test(NAME ${name}/${tier}/plain COMMAND ${name} ${tier})
      set_tests_properties(${name}/${tier}/plain PROPERTIES LABELS ct_plain SKIP_RETURN_CODE 77)
    endforeach()
    return()
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES LABELS ct SKIP_RETURN_CODE 77)
  if(NOT ARG_WILL_FAIL)
    add_test(NAME ${name}/plain COMMAND ${name})
    set_tests_properties(${name}/plain PROPERTIES LABELS ct_plain SKIP_RETURN_CODE 77)
  endif()
  if(ARG_WILL_FAIL)
    # Must fail for the right reason: memcheck's report of a secret use.
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "uninitialised value")
  endif()
endfunction()
