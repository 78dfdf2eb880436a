# The Debian package: `cpack -G DEB` in a build folder (see the `package` preset), made from the
# install rules above with the prefix /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vessaro developers")
set(CPACK_PACKAGE_CONTACT ${VESSARO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tray supervisor of the show services for slide control by phone")
set(CPACK_PACKAGE_DESCRIPTION
    "Vessaro sits in the system tray and supervises the show services: the\n"
    "long-running program that lets phones move presentation slides on the show\n"
    "computer. It starts them, copies their output into a log and shows whether\n"
    "they are starting, running or stopped. It refuses to quit while a show is\n"
    "live, and imports show data from an earlier install after a backup.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Installed files only: no build paths or sources in the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESSARO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VESSARO_HOMEPAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the program links come from dpkg-shlibdeps. Beside them: node runs the show
# services, the Qt SVG plug-ins draw the icons, the hicolor theme lets the tray find its symbolic
# icon by name; Wayland sessions need Qt's Wayland platform; qrencode draws the QR code that pairs
# a phone (without it the page shows the address alone, and says why).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs, libqt6svg6, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qrencode")

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_tools.cmake)

include(CPack)
