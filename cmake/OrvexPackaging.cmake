# The system install and the Debian package.
#
#   cmake --install build --prefix /usr/local --strip
#   cd build && cpack -G DEB
#
# The program carries its resource archive inside itself; what it keeps at run
# time (plug-ins in "exts", apps, settings) lies in the user's work folder. So
# the install is the two programs and what the desktop reads about them: the
# application entry, the icon in the hicolor sizes of the resources, the
# AppStream metadata and the MIME types of the descriptor files.
include(GNUInstallDirs)

# The id the desktop knows the program by: the entry's, the metadata's and the
# icon's name.
set(ORVEX_DESKTOP_ID com.quarrin.Orvex)
set(orvex_packaging ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS orvex orvex-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${orvex_packaging}/${ORVEX_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${orvex_packaging}/${ORVEX_DESKTOP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/${ORVEX_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${ORVEX_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${orvex_packaging}/${ORVEX_DESKTOP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${ORVEX_DESKTOP_ID}.xml)
# The same pictures the main window shows as its icon (orvex_<size>.png).
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/theme/images/orvex_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ORVEX_DESKTOP_ID}.png)
endforeach()

set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VENDOR Quarrin)
set(CPACK_PACKAGE_CONTACT "Quarrin Orvex <orvex@quarrin.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workspace client for the apps of an enterprise")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvex signs the user in once and gives one window with tabs from which the
enterprise's apps are found, installed, updated, started, embedded and
managed, with an app market, an inbox fed by push messages, help, settings, a
script console and self-upgrade.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The dependencies are the run-time packages of the libraries the programs
# link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs the program runs: xdg-open and xdg-mime, the MIME database tool.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info")
# A keyring remembers the login, the Noto fonts show Chinese, a Java runtime
# runs Java apps.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring, fonts-noto-cjk, default-jre")
# gzip: quick to build and unpacked by every dpkg.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
