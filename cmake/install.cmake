# Installing (`cmake --install build --prefix ~/.local`, or any prefix): the program, its
# desktop entry, its icon in the hicolor theme and its AppStream metainfo.
include(GNUInstallDirs)
set(ZK_DESCRIPTION "A wall of live Claude Code sessions")

install(TARGETS zelkwall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 32 128 256)
  if(size EQUAL 256)
    set(icon ${CMAKE_SOURCE_DIR}/config/icon.png)
  else()
    set(icon ${CMAKE_SOURCE_DIR}/config/icons/${size}x${size}.png)
  endif()
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.zelkwall.app.png)
endforeach()

configure_file(config/com.zelkwall.app.metainfo.xml.in ${CMAKE_BINARY_DIR}/generated/com.zelkwall.app.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/com.zelkwall.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The entry names the program where this install puts it: the prefix is known only when
# the install runs (--prefix), so the entry is written then.
install(CODE "
  set(ZK_DESCRIPTION [[${ZK_DESCRIPTION}]])
  set(ZK_TEMPLATE [[${CMAKE_SOURCE_DIR}/config/com.zelkwall.app.desktop.in]])
  set(ZK_STAGE [[${CMAKE_BINARY_DIR}/generated/install]])
  set(ZK_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(ZK_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
")
install(SCRIPT cmake/desktop_entry.cmake)
