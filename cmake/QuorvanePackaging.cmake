# Installing like a desktop program: the desktop entry (with the action that follows the desktop's
# own player) and the icon, and a Debian package made by `cpack -G DEB` whose dependencies are
# found by dpkg-shlibdeps from the libraries the player and the plug-in link.

install(FILES ${PROJECT_SOURCE_DIR}/host/share/quorvane-player.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/host/share/quorvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Installing and packaging take what is built; they do not build everything (tests, benchmarks)
# first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME "quorvane")
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@quorvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music visualizer with a player of its own")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quorvane shows music: the album cover through one of seven effects, the track title and the\n"
    "lyrics, moving with the sound. quorvane-player plays files in a window or renders videos, and\n"
    "with --follow shows what another media player of the desktop plays.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVANE_UPDATE_SERVER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the player starts as programs rather than links: the lyrics script's questions to the bus
# (gdbus), a bus of its own for headless runs (dbus-daemon). Videos need no program: the player
# links libavcodec and libavformat.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, dbus")
include(CPack)
