# The sanitizers' suppressions, compiled into the instrumented programs. A runtime reads a
# suppressions file only where its options name one, and its option parser splits an
# unquoted value at blanks and colons and ends a quoted one at the next quote of its kind,
# with no escape: no way of naming the file there holds for every folder's name (an
# apostrophe in the checkout's path stopped every program at its start). Each runtime also
# asks the program itself for rules, through a weak hook that the program may define:
# __lsan_default_suppressions for LeakSanitizer (AddressSanitizer's leak check),
# __tsan_default_suppressions for ThreadSanitizer. Every executable of an instrumented
# build defines the hook with the text of Tests/Support/lsan.supp or tsan.supp, where the
# rules and their reasons are written, so that a plain ctest in that build, and the helper
# programs the tests start, run with them too.
#
# As a script it writes the hook's source alone, for a program built outside the build
# (Tests/Scripts/test-passes-check.sh):
#   cmake -DRUNTIME=lsan|tsan -DRULES=<file.supp> -DOUTPUT=<file.c> -P KestrelSanitizerRules.cmake

include("${CMAKE_CURRENT_LIST_DIR}/KestrelStrings.cmake")

# kestrel_write_sanitizer_rules(<lsan|tsan> <rules file> <C source>): the source defines the
# runtime's hook, returning the file's text as it stands, one literal per line (the runtime
# reads it as the file: lines of type:pattern, "#" comments and blank lines skipped). The
# source is written only when its text changes, so that a configure run rebuilds nothing.
function(kestrel_write_sanitizer_rules runtime rules output)
  if(NOT runtime MATCHES "^(lsan|tsan)$")
    message(FATAL_ERROR "no suppressions hook for the runtime '${runtime}' (lsan, tsan)")
  endif()
  file(READ "${rules}" text)
  get_filename_component(name "${rules}" NAME)
  # Line by line without a CMake list, which would split a rule at a semicolon.
  set(lines "")
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${text}" 0 ${next} line)
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    kestrel_c_string(literal "${line}")
    string(APPEND lines "\n    ${literal}")
  endwhile()
  if(lines STREQUAL "")
    set(lines " \"\"")
  endif()
  set(hook __${runtime}_default_suppressions)
  # The runtime calls the hook while it starts, before the program's own start: the hook
  # itself is left uninstrumented.
  set(content "// Made by the build from ${name} (cmake/KestrelSanitizerRules.cmake); edit that file.
const char* ${hook}(void);
__attribute__((no_sanitize(\"address\", \"thread\", \"undefined\"))) const char* ${hook}(void)
{
  return${lines};
}
")
  if(EXISTS "${output}")
    file(READ "${output}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${output}" "${content}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kestrel_write_sanitizer_rules("${RUNTIME}" "${RULES}" "${OUTPUT}")
  return()
endif()

# kestrel_sanitizer_rules(): gives every executable of an instrumented build (KESTREL_SANITIZE,
# KESTREL_TSAN) its runtime's hook. Called once every folder has made its targets.
function(kestrel_sanitizer_rules)
  if(KESTREL_SANITIZE)
    set(runtime lsan)
  elseif(KESTREL_TSAN)
    set(runtime tsan)
  else()
    return()
  endif()
  set(rules ${CMAKE_SOURCE_DIR}/Tests/Support/${runtime}.supp)
  set(source ${CMAKE_BINARY_DIR}/SanitizerRules/${runtime}_rules.c)
  kestrel_write_sanitizer_rules(${runtime} "${rules}" "${source}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rules})
  set(folders "${CMAKE_SOURCE_DIR}")
  list(LENGTH folders left)
  while(left GREATER 0)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${source})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    list(LENGTH folders left)
  endwhile()
endfunction()
