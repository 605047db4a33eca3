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
# EXCLUDE names subfolders that are libraries of their own, so nothing is compiled twice.
function(kestrel_subsystem target)
  cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Compared as text, not as a pattern: the checkout's path may hold a "+" or a "(".
  foreach(dir IN LISTS S_EXCLUDE)
    set(kept "")
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept "${source}")
      endif()
    endforeach()
    set(sources ${kept})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/Src)
  kestrel_warnings(${target})
endfunction()
