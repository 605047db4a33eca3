# The GoogleTest programs and what the instrumented test passes build and run of them.

# Runs a command under a display server of its own (see kestrel_test's WINDOW).
set(KESTREL_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/Tests/Support/with-display.sh)

# The Python that runs the tests' independent models (standard library only; the system's
# first). A version manager's launcher on the PATH (pyenv's shim) is a shell script that
# costs about a second of CPU on every start, and the tests start Python dozens of times,
# so the interpreter behind it is asked for once here and named in full.
find_program(KESTREL_TEST_PYTHON3_FOUND python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KESTREL_TEST_PYTHON3_FOUND)
  find_program(KESTREL_TEST_PYTHON3_FOUND python3)
endif()
set(KESTREL_TEST_PYTHON3 python3)
if(KESTREL_TEST_PYTHON3_FOUND)
  execute_process(COMMAND ${KESTREL_TEST_PYTHON3_FOUND} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE python_itself OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE python_status ERROR_QUIET)
  if(python_status EQUAL 0 AND python_itself AND EXISTS "${python_itself}")
    set(KESTREL_TEST_PYTHON3 ${python_itself})
  else()
    set(KESTREL_TEST_PYTHON3 ${KESTREL_TEST_PYTHON3_FOUND})
  endif()
endif()

set(KESTREL_TEST_OPTIMIZATION "-Og" CACHE STRING
  "Optimisation of the test programs' own sources in optimised builds (empty: the build type's)")

# An instrumented build (scripts/test.sh) builds and runs only the programs of one scope,
# listed in Tests/CMakeLists.txt: "asan" for AddressSanitizer with UBSan, "tsan" for
# ThreadSanitizer. Their cases carry the label "instrumented" (ctest -L instrumented), and
# the target kestrel_instrumented_tests builds them with the programs they run.
set(KESTREL_TEST_SCOPE "" CACHE STRING "Label the test programs of this scope (asan, tsan) for an instrumented pass")

# The plain pass of the test script leaves out the programs that its AddressSanitizer pass
# builds and runs (KESTREL_SKIP_SCOPE=asan), so that each case is built and run once, under
# the build that guards it best. They stay buildable by name.
set(KESTREL_SKIP_SCOPE "" CACHE STRING "Leave the test programs of this scope (asan, tsan) out of the build and the test list")

# Sets out to TRUE when the test program is listed for the scope (asan, tsan; none: FALSE).
function(kestrel_in_scope scope program out)
  set(listed FALSE)
  if(scope)
    string(TOUPPER "KESTREL_${scope}_SUITES" list)
    if(program IN_LIST ${list})
      set(listed TRUE)
    endif()
  endif()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

# One GoogleTest executable; its cases are found by CTest. WINDOW runs each case under a
# display server of its own with the software Vulkan device (Tests/Support/with-display.sh),
# so that window tests never share a display or focus.
function(kestrel_test name)
  cmake_parse_arguments(T "WINDOW" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_WINDOW)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${KESTREL_WITH_DISPLAY})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Src ${CMAKE_SOURCE_DIR}/Tests)
  target_compile_definitions(${name} PRIVATE
    KESTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KESTREL_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata"
    KESTREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KESTREL_PYTHON3="${KESTREL_TEST_PYTHON3}")
  kestrel_warnings(${name})
  # The programs' own sources are optimised for debugging: their assertions and fixtures
  # expand into much code that -O2 takes about half again as long to compile (a third of
  # the whole build is the test programs), while the work they check runs in the libraries,
  # which keep the build type's optimisation.
  if(KESTREL_TEST_OPTIMIZATION)
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${KESTREL_TEST_OPTIMIZATION}>)
  endif()
  # AddressSanitizer and UBSan are there to guard the code under test. The test programs'
  # own sources, whose assertion macros are the largest part of that build, are compiled
  # without them (as GoogleTest itself is); the runtime still guards every heap block and
  # the instrumented libraries check their own accesses.
  if(KESTREL_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
  # The folder's list may still add definitions after this call. (A deferred call expands
  # its arguments when it runs, so the name goes in now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kestrel_test_paths_out_of_line [[${name}]])")
  kestrel_in_scope("${KESTREL_SKIP_SCOPE}" ${name} skipped)
  if(skipped)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  kestrel_in_scope("${KESTREL_TEST_SCOPE}" ${name} scoped)
  if(NOT scoped)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KESTREL_SCOPED_TESTS ${name})
  # An instrumented process takes about half a second of processor time to start, more
  # than most cases take to run, so the pass runs each program once, whole (every program
  # runs all its cases in one process), not once per case. A program may give the scope
  # only some of its cases (Tests/CMakeLists.txt).
  string(TOUPPER "KESTREL_${KESTREL_TEST_SCOPE}" scope)
  set(filter "")
  if(DEFINED ${scope}_FILTER_${name})
    set(filter "--gtest_filter=${${scope}_FILTER_${name}}")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${filter})
  set_tests_properties(${name} PROPERTIES LABELS instrumented TIMEOUT 2400)
endfunction()

# An entry of its own that runs a test program under other settings goes with the
# program's cases: left out where they are left out, labelled with them in an instrumented
# pass. kestrel_program_test(PROGRAM NAME COMMAND args... [PROPERTIES key value...])
function(kestrel_program_test program name)
  cmake_parse_arguments(T "" "" "COMMAND;PROPERTIES" ${ARGN})
  kestrel_in_scope("${KESTREL_SKIP_SCOPE}" ${program} skipped)
  if(skipped)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set(properties ${T_PROPERTIES})
  kestrel_in_scope("${KESTREL_TEST_SCOPE}" ${program} scoped)
  if(scoped)
    list(APPEND properties LABELS instrumented)
  endif()
  if(properties)
    set_tests_properties(${name} PROPERTIES ${properties})
  endif()
endfunction()

# A test entry of its own runs this program (under other settings), so it is built even
# where its cases run in another pass.
function(kestrel_test_program_needed name)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL OFF)
endfunction()

# A definition whose value is a path inside the source or build tree (KESTREL_SOURCE_DIR,
# the folders of the assembled test programs) would put that path on the compile line of
# every source of the program, so that a clone in another folder could share no object
# through the compiler cache. Such definitions move into one small generated source per
# program; the program's sources see each name as a macro for a `const char[]` defined
# there, through a generated header (declarations only, the same in every clone). Every
# path is written as a literal that holds it unchanged, whatever its folders' names hold.
function(kestrel_test_paths_out_of_line name)
  get_target_property(definitions ${name} COMPILE_DEFINITIONS)
  if(NOT definitions)
    return()
  endif()
  set(kept "")
  set(declarations "#pragma once\n// Paths of the build, defined in ${name}_paths.cpp.\n")
  set(values "// Generated: the paths of the build for ${name}.\n")
  foreach(definition IN LISTS definitions)
    if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
      set(key ${CMAKE_MATCH_1})
      set(value ${CMAKE_MATCH_2})
      string(FIND "${value}" "${CMAKE_SOURCE_DIR}" in_source)
      string(FIND "${value}" "${CMAKE_BINARY_DIR}" in_build)
      kestrel_c_string(literal "${value}")
      if(in_source EQUAL 0 OR in_build EQUAL 0)
        string(APPEND declarations "extern \"C\" const char kestrel_test_path_${key}[];\n#define ${key} kestrel_test_path_${key}\n")
        string(APPEND values "extern \"C\" const char kestrel_test_path_${key}[] = ${literal};\n")
        continue()
      endif()
      list(APPEND kept "${key}=${literal}")
      continue()
    endif()
    list(APPEND kept "${definition}")
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths)
  file(GENERATE OUTPUT ${dir}/TestPaths.h CONTENT "${declarations}")
  file(GENERATE OUTPUT ${dir}/${name}_paths.cpp CONTENT "${values}")
  set_property(TARGET ${name} PROPERTY COMPILE_DEFINITIONS "${kept}")
  target_sources(${name} PRIVATE ${dir}/${name}_paths.cpp)
  # The option and the header's path as one argument, which the build quotes for the shell
  # as a whole; for the C++ sources only (the header declares C++), not for a C source such
  # as an instrumented build's suppressions (KestrelSanitizerRules.cmake).
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-include${dir}/TestPaths.h>")
endfunction()
