# What `cmake --install` puts on the system beside the application (the
# executable's own rule is in app/), and the Debian package made of it
# (scripts/package.sh).
include(GNUInstallDirs)
set(_linux ${CMAKE_CURRENT_LIST_DIR})
set(VELMORA_APP_ID com.vexo.Velmora)
# AppStream ids are lower case; the desktop entry keeps its name.
set(VELMORA_APPSTREAM_ID com.vexo.velmora)
# udev reads /usr/lib/udev/rules.d (and /lib, the same folder on Debian 12).
set(VELMORA_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "udev rules folder, relative to the prefix")

install(FILES ${_linux}/${VELMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_linux}/${VELMORA_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_linux}/icons/${VELMORA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_linux}/70-velmora-microphones.rules DESTINATION ${VELMORA_UDEV_RULES_DIR})
# The polkit action under which pkexec starts the update's privileged helper.
set(VELMORA_INSTALL_HELPER ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velmora/velmora-install-update)
configure_file(${_linux}/com.vexo.velmora.policy.in ${CMAKE_BINARY_DIR}/polkit/com.vexo.velmora.policy @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/polkit/com.vexo.velmora.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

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

# The key that signs the application's update packages, a build setting like
# the server's address: an OpenPGP public key file. The package installs it
# with its debsig-verify policy under its own key id; without it every
# downloaded update is refused (debsig-verify has no policy to accept it).
set(VELMORA_UPDATE_KEY "" CACHE FILEPATH "OpenPGP public key that signs update packages (debsig); empty: none")
set(_control_extra ${_linux}/debian/postinst ${_linux}/debian/postrm)
if(VELMORA_UPDATE_KEY)
  execute_process(COMMAND sh ${_linux}/debsig/debsig-layout.sh ${VELMORA_UPDATE_KEY} ${CMAKE_BINARY_DIR}/debsig
    OUTPUT_VARIABLE _keyid RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0 OR NOT _keyid MATCHES "^[0-9A-F]+$")
    message(FATAL_ERROR "VELMORA_UPDATE_KEY: ${VELMORA_UPDATE_KEY} is not one OpenPGP public key")
  endif()
  message(STATUS "Update-signing key: ${_keyid}")
  # debsig-verify reads policies from /etc/debsig/policies only, whatever the prefix.
  install(FILES ${CMAKE_BINARY_DIR}/debsig/policies/${_keyid}/velmora.pol
    DESTINATION /etc/debsig/policies/${_keyid})
  install(FILES ${CMAKE_BINARY_DIR}/debsig/keyrings/${_keyid}/velmora.gpg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/debsig/keyrings/${_keyid})
  file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles
    "/etc/debsig/policies/${_keyid}/velmora.pol\n")
  list(APPEND _control_extra ${CMAKE_BINARY_DIR}/debian-control/conffiles)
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
# Beside the libraries found by dpkg-shlibdeps: the installed interface's QML
# modules, the SVG image plugin, the audio server and its session manager
# that the virtual driver runs on, the update check, and the helper of the
# maintainer scripts that enables the driver's user service.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qt5compat-graphicaleffects, qml6-module-qtqml-models, qml6-module-qtquick-shapes, libqt6sql6-sqlite, libqt6svg6, pipewire (>= 0.3.65), wireplumber | pipewire-media-session, debsig-verify, init-system-helpers (>= 1.65)")
# Recommended beside the desktop's helpers: a font with the Chinese and
# Japanese characters of the interface and of its language list, which a
# desktop without one draws as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "pkexec | policykit-1, libglib2.0-bin, xdg-desktop-portal, udev, systemd, fonts-wqy-microhei | fonts-noto-cjk")
# Screen recording: GStreamer (loaded when a recording starts, so not found
# by dpkg-shlibdeps), its PipeWire source, VP8 and WebM.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgstreamer1.0-0, gstreamer1.0-pipewire, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# postinst enables the driver's user service for every user and applies the
# udev rule to microphones already plugged in; postrm undoes both.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_control_extra}")
include(CPack)
