# The interface bundle: build/ui/{index.html,app.css,mark.svg,xterm.css,app.js} and the
# libraries that app.js loads on first use (term.js, qr.js, realtime.js, webgl.js).
find_program(NODE_EXECUTABLE node REQUIRED)
set(ZELKWALL_UI_DIR ${CMAKE_BINARY_DIR}/ui)
set(ZELKWALL_UI_FILES
  ${ZELKWALL_UI_DIR}/index.html ${ZELKWALL_UI_DIR}/app.css ${ZELKWALL_UI_DIR}/mark.svg
  ${ZELKWALL_UI_DIR}/xterm.css ${ZELKWALL_UI_DIR}/app.js
  ${ZELKWALL_UI_DIR}/term.js ${ZELKWALL_UI_DIR}/qr.js ${ZELKWALL_UI_DIR}/realtime.js
  ${ZELKWALL_UI_DIR}/webgl.js)
# The page's build settings: a change rewrites this file, which rebuilds the bundle.
set(ZELKWALL_UI_SETTINGS ${CMAKE_BINARY_DIR}/generated/ui_settings.txt)
file(CONFIGURE OUTPUT ${ZELKWALL_UI_SETTINGS}
  CONTENT "${ZELKWALL_CLAUDE_INSTALL_SH}\n${ZELKWALL_CLAUDE_INSTALL_PS1}\n${ZELKWALL_API_BASE}\n${ZELKWALL_PAIR_BASE}\n${ZELKWALL_REALTIME_URL}\n${ZELKWALL_REALTIME_KEY}\n${ZELKWALL_LOGIN_HOST}\n" @ONLY)
file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/renderer/*.ts ${CMAKE_SOURCE_DIR}/src/renderer/*.html
  ${CMAKE_SOURCE_DIR}/src/renderer/*.css ${CMAKE_SOURCE_DIR}/src/renderer/*.svg)
add_custom_command(
  OUTPUT ${ZELKWALL_UI_FILES}
  COMMAND ${CMAKE_COMMAND} -E env
    ZELKWALL_CLAUDE_INSTALL_SH=${ZELKWALL_CLAUDE_INSTALL_SH}
    ZELKWALL_CLAUDE_INSTALL_PS1=${ZELKWALL_CLAUDE_INSTALL_PS1}
    ZELKWALL_API_BASE=${ZELKWALL_API_BASE}
    ZELKWALL_PAIR_BASE=${ZELKWALL_PAIR_BASE}
    ZELKWALL_REALTIME_URL=${ZELKWALL_REALTIME_URL}
    ZELKWALL_REALTIME_KEY=${ZELKWALL_REALTIME_KEY}
    ZELKWALL_LOGIN_HOST=${ZELKWALL_LOGIN_HOST}
    ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/bundle.mjs ${ZELKWALL_UI_DIR}
  DEPENDS ${ui_sources} ${ZELKWALL_UI_SETTINGS} ${CMAKE_SOURCE_DIR}/scripts/bundle.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
    ${CMAKE_SOURCE_DIR}/src/contract.json ${CMAKE_SOURCE_DIR}/scripts/contract.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the interface"
  VERBATIM)
add_custom_target(interface_bundle ALL DEPENDS ${ZELKWALL_UI_FILES})
