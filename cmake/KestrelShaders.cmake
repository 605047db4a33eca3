# Our own GLSL shaders, compiled to SPIR-V 1.5 at build time and stored in the program as
# word arrays, so that nothing is read from disk at run time.
#
#   kestrel_shaders(<target> <NAMESPACE> <file.vert|.frag|.comp>...)
#
# adds generated sources to <target> defining, for "Composite.frag",
#   const uint32_t <NAMESPACE>::Composite_frag[] and size_t <NAMESPACE>::Composite_frag_size (bytes)
# and a header "<target>_shaders.h" (on the target's include path) declaring them.
# A file given as "Variant.frag=Shaders/Source.frag:MACRO" compiles Source.frag once more
# with MACRO defined, under the name Variant.frag, so that one source serves several stages'
# needs without copies.
function(kestrel_shaders target ns)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  file(MAKE_DIRECTORY ${out_dir})
  set(decls "")
  set(sources "")
  foreach(entry ${ARGN})
    set(defines "")
    if(entry MATCHES "^([^=]+)=([^:]+):(.+)$")
      set(name ${CMAKE_MATCH_1})
      get_filename_component(abs ${CMAKE_MATCH_2} ABSOLUTE)
      set(defines "-D${CMAKE_MATCH_3}=1")
    else()
      get_filename_component(abs ${entry} ABSOLUTE)
      get_filename_component(name ${entry} NAME)
    endif()
    get_filename_component(src_dir ${abs} DIRECTORY)
    file(GLOB includes ${src_dir}/*.glsl)
    string(REPLACE "." "_" sym ${name})
    set(inc ${out_dir}/${sym}.inc)
    set(cpp ${out_dir}/${sym}.cpp)
    get_filename_component(ext ${abs} LAST_EXT)
    string(SUBSTRING ${ext} 1 -1 stage)
    add_custom_command(
      OUTPUT ${inc}
      COMMAND ${KESTREL_GLSLANG} -V --target-env vulkan1.2 --quiet -S ${stage} ${defines} --vn ${sym} -o ${inc} ${abs}
      DEPENDS ${abs} ${includes}
      COMMENT "Compiling shader ${name}"
      VERBATIM)
    # The declaration before the generated array gives it external linkage.
    file(GENERATE OUTPUT ${cpp} CONTENT
"#include \"${target}_shaders.h\"
namespace ${ns} {
#include \"${sym}.inc\"
const size_t ${sym}_size = sizeof(${sym});
}
")
    set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${inc})
    list(APPEND sources ${cpp})
    string(APPEND decls "extern const uint32_t ${sym}[];\nextern const size_t ${sym}_size;\n")
  endforeach()
  file(GENERATE OUTPUT ${out_dir}/${target}_shaders.h CONTENT
"#pragma once
#include <cstddef>
#include <cstdint>
namespace ${ns} {
${decls}}
")
  target_sources(${target} PRIVATE ${sources} ${out_dir}/${target}_shaders.h)
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
