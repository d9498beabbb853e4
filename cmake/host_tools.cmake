# The build machine's tools for a cross build: tools/ is configured and built as a project of its
# own with the build machine's compiler, and each tool becomes an imported program of the same
# name as in a native build (corvane_embed, corvane_unicode_tables).
include(ExternalProject)

set(corvane_host_tools_dir "${CMAKE_BINARY_DIR}/host-tools")
set(corvane_host_tools corvane_embed corvane_unicode_tables)
set(corvane_host_tool_files)
foreach(tool ${corvane_host_tools})
  list(APPEND corvane_host_tool_files "${corvane_host_tools_dir}/${tool}")
endforeach()

ExternalProject_Add(corvane_host_tools_build
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools"
  BINARY_DIR "${corvane_host_tools_dir}"
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DCORVANE_TOOL_EMBED=ON
    -DCORVANE_TOOL_UNICODE=ON
  CMAKE_GENERATOR "${CMAKE_GENERATOR}"
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${corvane_host_tool_files})

foreach(tool ${corvane_host_tools})
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${corvane_host_tools_dir}/${tool}")
  add_dependencies(${tool} corvane_host_tools_build)
endforeach()
