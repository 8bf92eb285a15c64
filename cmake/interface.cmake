# The interface bundle: build/ui/{index.html,app.css,mark.svg,xterm.css,app.js}.
find_program(NODE_EXECUTABLE node REQUIRED)
set(ZELKWALL_UI_DIR ${CMAKE_BINARY_DIR}/ui)
set(ZELKWALL_UI_FILES
  ${ZELKWALL_UI_DIR}/index.html ${ZELKWALL_UI_DIR}/app.css ${ZELKWALL_UI_DIR}/mark.svg
  ${ZELKWALL_UI_DIR}/xterm.css ${ZELKWALL_UI_DIR}/app.js)
file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/renderer/*.ts ${CMAKE_SOURCE_DIR}/src/renderer/*.html
  ${CMAKE_SOURCE_DIR}/src/renderer/*.css ${CMAKE_SOURCE_DIR}/src/renderer/*.svg)
add_custom_command(
  OUTPUT ${ZELKWALL_UI_FILES}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/bundle.mjs ${ZELKWALL_UI_DIR}
  DEPENDS ${ui_sources} ${CMAKE_SOURCE_DIR}/scripts/bundle.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the interface"
  VERBATIM)
add_custom_target(interface_bundle ALL DEPENDS ${ZELKWALL_UI_FILES})
