# Third-party libraries. On Linux they come from the system; the Windows cross build
# sees only a private copy of the header-only ones, never the host's /usr/include.
find_package(Threads REQUIRED)
add_library(korvel_deps INTERFACE)
target_compile_definitions(korvel_deps INTERFACE VK_NO_PROTOTYPES GLM_FORCE_RADIANS)

if(WIN32)
  set(KORVEL_PRIVATE_INCLUDE ${CMAKE_BINARY_DIR}/private-include)
  foreach(dir vulkan vk_video glm stb spdlog fmt)
    if(NOT EXISTS /usr/include/${dir})
      message(FATAL_ERROR "/usr/include/${dir} is missing: run tools/setup.sh")
    endif()
    file(COPY /usr/include/${dir} DESTINATION ${KORVEL_PRIVATE_INCLUDE})
  endforeach()
  set(KORVEL_WIN32_DEFINITIONS UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  # spdlog and fmt come as headers only; their bodies are compiled once, in this library,
  # instead of inline in every file that logs or formats.
  add_library(korvel_spdlog_fmt STATIC ${PROJECT_SOURCE_DIR}/core/third_party/spdlog_fmt.cpp)
  target_include_directories(korvel_spdlog_fmt SYSTEM PUBLIC
    ${KORVEL_PRIVATE_INCLUDE} ${KORVEL_PRIVATE_INCLUDE}/stb)
  target_compile_definitions(korvel_spdlog_fmt PUBLIC SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL
    PRIVATE ${KORVEL_WIN32_DEFINITIONS})
  target_compile_definitions(korvel_deps INTERFACE
    VK_USE_PLATFORM_WIN32_KHR ${KORVEL_WIN32_DEFINITIONS})
  target_link_libraries(korvel_deps INTERFACE korvel_spdlog_fmt Threads::Threads)
else()
  find_package(fmt REQUIRED)
  find_package(spdlog REQUIRED)
  find_package(SDL2 REQUIRED)
  find_package(X11 REQUIRED)
  if(KORVEL_USE_OPENMP)
    find_package(OpenMP)
  endif()
  target_include_directories(korvel_deps SYSTEM INTERFACE /usr/include/stb)
  target_compile_definitions(korvel_deps INTERFACE VK_USE_PLATFORM_XLIB_KHR)
  target_link_libraries(korvel_deps INTERFACE spdlog::spdlog fmt::fmt Threads::Threads
    ${CMAKE_DL_LIBS})
  if(OpenMP_CXX_FOUND)
    target_link_libraries(korvel_deps INTERFACE OpenMP::OpenMP_CXX)
  endif()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)
