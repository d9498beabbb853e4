# The executable's resources (icon group, version block, manifest), compiled by windres.
# corvane_windows_resources(<target>) adds them to a program.

enable_language(RC)
set(CORVANE_PRODUCT_NAME corvane)
set(CORVANE_IDENTIFIER com.velmora.corvane)
set(CORVANE_ICON_FILE "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(CORVANE_MANIFEST_FILE "${CMAKE_BINARY_DIR}/resources/corvane.manifest")
configure_file("${CMAKE_CURRENT_LIST_DIR}/corvane.manifest.in" "${CORVANE_MANIFEST_FILE}" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/corvane.rc.in" "${CMAKE_BINARY_DIR}/resources/corvane.rc" @ONLY)
# windres reads the icon and the manifest itself: rebuild when either changes.
set_source_files_properties("${CMAKE_BINARY_DIR}/resources/corvane.rc" PROPERTIES
  OBJECT_DEPENDS "${CORVANE_ICON_FILE};${CORVANE_MANIFEST_FILE}")

function(corvane_windows_resources target)
  target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/resources/corvane.rc")
endfunction()
