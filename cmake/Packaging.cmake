# Installation and the Debian package.
#
#   cmake --install build/release --prefix /usr/local   # or any prefix
#   cd build/release && cpack -G DEB                    # velmora_<version>_<arch>.deb
#
# Installed: the program (bin/velmora), the command-line tools (bin/velmora-dbf),
# the desktop entry and icon, and the user guide (share/doc/velmora).
include(GNUInstallDirs)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every program of tools/ is a command-line tool of the package.
file(GLOB velmora_tool_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
foreach(dir IN LISTS velmora_tool_dirs)
  get_filename_component(tool ${dir} NAME)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The user guide, where the window's "Content" looks for it.
set(velmora_docdir ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${velmora_docdir})
# Pictures the user guide shows, when there are any.
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${velmora_docdir}/docs)
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copies the rows of DBF tables into MongoDB collections")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora reads DBF table files (dBase, Clipper, FoxPro, Visual FoxPro, HiPer-Six,\n\
Codebase, with memo and index files) and copies their rows into collections of a\n\
MongoDB server. A desktop window logs on to both sides, runs the conversion wizards\n\
and writes batch files and scheduled tasks; the command line replays saved sessions.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/velmora")
# The libraries the programs link (SQLite 3, PCRE2, OpenSSL 3, Qt 6 Core, Gui and
# Widgets, the C++ runtime) are found by dpkg-shlibdeps with their versions;
# without it they are named here for Debian 12. The window also needs Qt's
# platform plugins (qt6-qpa-plugins), which no library links.
find_program(VELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(velmora_debian_depends)
if(VELMORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND velmora_debian_depends "libc6 (>= 2.36)" "libstdc++6 (>= 12)" "libgcc-s1 (>= 3.0)"
       "libsqlite3-0 (>= 3.40)" "libpcre2-8-0 (>= 10.42)" "libssl3 (>= 3.0)")
  if(TARGET velmora_ui)
    list(APPEND velmora_debian_depends "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)")
  endif()
endif()
if(TARGET velmora_ui)
  list(APPEND velmora_debian_depends "qt6-qpa-plugins (>= 6.4)")
endif()
list(JOIN velmora_debian_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Scheduled tasks go into the user's crontab; written files open in the
# desktop's programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cron, xdg-utils")

include(CPack)
