# The Debian package, built by CPack's DEB generator (scripts/package): every program
# installed by the install rules, with dependencies computed from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RELAY_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RELAY_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RELAY_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so shlibdeps cannot see them: Qt's platform plugins (the window
# needs xcb) and a font for the Chinese window texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the ZM-470 network relay board")
# CPack puts the summary on the first line and indents these below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "relaypanel shows one lamp per relay channel of a ZM-470 board and switches
a relay when its lamp is clicked, on the local network (TCP port 6722) or
through the cloud relay service. relayprobe sends one prepared command and
shows the board's raw reply. relaysim simulates a board and the cloud service
on loopback. relayd owns the boards and shares them with panels, scripts and
automation (a JSON line API on a Unix socket, and a systemd unit installed
disabled).")
# Creates relayd's system user; enables and starts nothing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst)
include(CPack)
