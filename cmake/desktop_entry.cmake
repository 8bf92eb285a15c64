# Runs at install time: writes the desktop entry with the installed program's path.
# CMAKE_INSTALL_PREFIX is the prefix of this install; the ZK_* values come from the build.
if(IS_ABSOLUTE "${ZK_BINDIR}")
  set(exe "${ZK_BINDIR}/zelkwall")
else()
  set(exe "${CMAKE_INSTALL_PREFIX}/${ZK_BINDIR}/zelkwall")
endif()
if(IS_ABSOLUTE "${ZK_DATADIR}")
  set(apps "${ZK_DATADIR}/applications")
else()
  set(apps "${CMAKE_INSTALL_PREFIX}/${ZK_DATADIR}/applications")
endif()

# Exec takes the path as one quoted argument: inside the quotes " ` $ and \ get a backslash,
# which the string rules of the entry then double, and % is written %%.
set(quoted "${exe}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REGEX REPLACE "[\r\n]" " " quoted "${quoted}")
set(ZK_EXEC "\"${quoted}\"")

configure_file("${ZK_TEMPLATE}" "${ZK_STAGE}/com.zelkwall.app.desktop" @ONLY)
file(INSTALL DESTINATION "${apps}" TYPE FILE FILES "${ZK_STAGE}/com.zelkwall.app.desktop")
