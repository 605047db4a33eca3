# Warnings for our own code only; the third-party sources compiled into the build
# (volk, Dear ImGui) use kestrel_quiet_sources().
function(kestrel_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
  if(KESTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A static library for one subsystem folder: every .cpp below it, public include root Src/.
function(kestrel_subsystem target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/Src)
  kestrel_warnings(${target})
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
    KESTREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  kestrel_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# Runs a command under a display server of its own (see kestrel_test's WINDOW).
set(KESTREL_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/Tests/Support/with-display.sh)
