# korvel_embed(<target> NAME <group> [SHADERS glsl...] [FILES binary...])
#
# Shaders are compiled to SPIR-V and validated at build time; the words stay beside the
# build as shaders/<source path>.spv so a running program can compare against them.
# Every blob is embedded into <target> and declared in the generated header
# "embedded/<group>.h" as `embedded::<group>::<file name with _ for dots>`.
# Shader hot reload compiles for the same environment, so unchanged sources give equal words.
set(KORVEL_SPIRV_TARGET_ENV vulkan1.1)
function(korvel_embed target)
  cmake_parse_arguments(E "" "NAME" "SHADERS;FILES;DEFINES" ${ARGN})
  if(NOT E_NAME)
    message(FATAL_ERROR "korvel_embed: NAME is required")
  endif()
  set(gen_dir ${CMAKE_BINARY_DIR}/embedded)
  set(pairs)
  set(deps)
  foreach(src IN LISTS E_SHADERS)
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    # A group compiled with its own macros keeps its SPIR-V apart from the plain one.
    set(defs)
    if(E_DEFINES)
      set(spv ${CMAKE_BINARY_DIR}/shaders/${rel}.${E_NAME}.spv)
      foreach(d IN LISTS E_DEFINES)
        list(APPEND defs -D${d})
      endforeach()
    else()
      set(spv ${CMAKE_BINARY_DIR}/shaders/${rel}.spv)
    endif()
    get_filename_component(spv_dir ${spv} DIRECTORY)
    add_custom_command(OUTPUT ${spv}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${spv_dir}
      COMMAND ${GLSLANG_VALIDATOR} -V --target-env ${KORVEL_SPIRV_TARGET_ENV} --quiet
              ${defs} --depfile ${spv}.d -o ${spv} ${abs}
      COMMAND ${SPIRV_VAL} --target-env ${KORVEL_SPIRV_TARGET_ENV} ${spv}
      DEPENDS ${abs}
      DEPFILE ${spv}.d
      COMMENT "SPIR-V ${rel}"
      VERBATIM)
    list(APPEND pairs "${rel}=${spv}")
    list(APPEND deps ${spv})
  endforeach()
  foreach(src IN LISTS E_FILES)
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    list(APPEND pairs "${rel}=${abs}")
    list(APPEND deps ${abs})
  endforeach()
  set(out_cpp ${gen_dir}/${E_NAME}.cpp)
  set(out_h ${gen_dir}/embedded/${E_NAME}.h)
  add_custom_command(OUTPUT ${out_cpp} ${out_h}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/embed.py
            --group ${E_NAME} --cpp ${out_cpp} --header ${out_h} ${pairs}
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/tools/embed.py
    COMMENT "Embedding ${E_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${gen_dir})
endfunction()
