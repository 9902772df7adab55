# What `cmake --install` puts on the system beside the application (the
# executable's own rule is in app/), and the Debian package made of it
# (scripts/package.sh).
include(GNUInstallDirs)
set(_linux ${CMAKE_CURRENT_LIST_DIR})
set(VELMORA_APP_ID com.vexo.Velmora)
# udev reads /usr/lib/udev/rules.d (and /lib, the same folder on Debian 12).
set(VELMORA_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "udev rules folder, relative to the prefix")

install(FILES ${_linux}/${VELMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_linux}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_linux}/icons/${VELMORA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_linux}/70-velmora-microphones.rules DESTINATION ${VELMORA_UDEV_RULES_DIR})

# Debian's documentation files: the copyright and a compressed changelog.
configure_file(${_linux}/changelog ${CMAKE_BINARY_DIR}/debian-doc/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian-doc/changelog)
install(FILES ${_linux}/copyright ${CMAKE_BINARY_DIR}/debian-doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
configure_file(${_linux}/velmora.1 ${CMAKE_BINARY_DIR}/debian-doc/velmora.1 @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian-doc/velmora.1)
install(FILES ${CMAKE_BINARY_DIR}/debian-doc/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET velmora-driver)
  configure_file(${_linux}/velmora-driver.1 ${CMAKE_BINARY_DIR}/debian-doc/velmora-driver.1 @ONLY)
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian-doc/velmora-driver.1)
  install(FILES ${CMAKE_BINARY_DIR}/debian-doc/velmora-driver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR VEXO)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VEXO <support@vexo.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion application of the VEXO USB microphones")
set(CPACK_PACKAGE_DESCRIPTION "VEXO Velmora finds a VEXO K7, R40 or T90 microphone over USB, sets its
gain, equalizer, monitoring and lighting, upgrades its firmware, and routes
the audio of applications and inputs through a virtual audio device.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.vexo.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The installed interface's QML modules and the desktop's helpers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qt5compat-graphicaleffects, qml6-module-qtqml-models, qml6-module-qtquick-shapes, libqt6sql6-sqlite, debsig-verify")
# Screen recording: the PipeWire source, VP8 and WebM of GStreamer.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", gstreamer1.0-pipewire, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec | policykit-1, libglib2.0-bin, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
