# Installing like a desktop program: the desktop entry (with the action that follows the desktop's
# own player), the icon, the manual pages, the completion for bash and the AppStream metadata;
# and a Debian package made by `cpack -G DEB` (scripts/package.sh) whose dependencies are found
# by dpkg-shlibdeps from the libraries the player and the plug-in link.

# Empty by default: nothing shows a home page we hold. When set it becomes the package's
# Homepage and the metadata's home page, and software centres find the screenshots among the
# docs' pictures it publishes (<home page>/docs/...).
set(QUORVANE_HOMEPAGE "" CACHE STRING
    "Web address of the project's home page (its docs/ hold the screenshots); empty: none")

set(QUORVANE_PACKAGE_FILES_DIR ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${QUORVANE_PACKAGE_FILES_DIR})
set(QUORVANE_PACKAGE_CONTACT "Quorvane developers <quorvane@quorvane.org>")

# The manual pages, written for scdoc: each source is first filled with the build's version and
# update server, then made into a page, and a copy compressed as Debian installs them.
find_program(QUORVANE_SCDOC scdoc)
if(NOT QUORVANE_SCDOC)
    message(FATAL_ERROR "The manual pages are made with scdoc (package scdoc)")
endif()
if(QUORVANE_UPDATE_SERVER STREQUAL "")
    set(QUORVANE_UPDATE_SERVER_SENTENCE
        "This build names no update server and never checks: installed from a package, it is updated by the package manager.")
else()
    set(QUORVANE_UPDATE_SERVER_SENTENCE
        "This build's server is ${QUORVANE_UPDATE_SERVER}. Packaged builds name none and never check: the package manager brings their updates.")
endif()
set(QUORVANE_MANUAL_PAGES)
foreach(page quorvane-player.1 quorvane-plugin-info.1)
    set(filled ${QUORVANE_PACKAGE_FILES_DIR}/${page}.scd)
    configure_file(${PROJECT_SOURCE_DIR}/host/share/man/${page}.scd ${filled} @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page} ${QUORVANE_PACKAGE_FILES_DIR}/${page}.gz
        COMMAND sh -c "\"$0\" < \"$1\" > \"$2\" && gzip -9n -c \"$2\" > \"$3\""
                ${QUORVANE_SCDOC} ${filled} ${PROJECT_BINARY_DIR}/${page} ${QUORVANE_PACKAGE_FILES_DIR}/${page}.gz
        DEPENDS ${filled}
        COMMENT "Making the manual page ${page}"
        VERBATIM)
    list(APPEND QUORVANE_MANUAL_PAGES ${QUORVANE_PACKAGE_FILES_DIR}/${page}.gz)
endforeach()

# The AppStream metadata and the package's changelog, both from the release notes of this
# version.
find_program(QUORVANE_PYTHON NAMES python3 REQUIRED)
set(QUORVANE_METAINFO ${QUORVANE_PACKAGE_FILES_DIR}/${QUORVANE_DOMAIN_IDENTIFIER}.metainfo.xml)
set(QUORVANE_CHANGELOG ${QUORVANE_PACKAGE_FILES_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QUORVANE_METAINFO} ${QUORVANE_CHANGELOG}
    COMMAND ${QUORVANE_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/make-package-texts.py
            ${PROJECT_SOURCE_DIR}/packaging/release-notes.txt ${PROJECT_SOURCE_DIR}/host/share/quorvane.metainfo.xml.in
            ${PROJECT_VERSION} ${QUORVANE_DOMAIN_IDENTIFIER} "${QUORVANE_HOMEPAGE}" ${QUORVANE_PACKAGE_CONTACT}
            ${QUORVANE_METAINFO} ${QUORVANE_CHANGELOG}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-package-texts.py ${PROJECT_SOURCE_DIR}/packaging/release-notes.txt
            ${PROJECT_SOURCE_DIR}/host/share/quorvane.metainfo.xml.in
    COMMENT "Making the AppStream metadata and the changelog"
    VERBATIM)
add_custom_target(QuorvanePackageFiles ALL DEPENDS ${QUORVANE_MANUAL_PAGES} ${QUORVANE_METAINFO} ${QUORVANE_CHANGELOG})

install(FILES ${PROJECT_SOURCE_DIR}/host/share/quorvane-player.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/host/share/quorvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QUORVANE_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/host/share/quorvane-player.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvane-player)
install(FILES ${QUORVANE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUORVANE_CHANGELOG} ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
# Why lintian's remarks that remain are as they should be.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvane)

# Installing and packaging take what is built; they do not build everything (tests, benchmarks)
# first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME "quorvane")
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music visualizer with a player of its own")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quorvane shows music: the album cover through one of seven effects, the\n"
    "track title and the lyrics, moving with the sound. quorvane-player plays\n"
    "files in a window or renders videos, and with --follow shows what another\n"
    "media player of the desktop plays.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
if(NOT QUORVANE_HOMEPAGE STREQUAL "")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVANE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the player starts as programs rather than links: the lyrics script's questions to the bus
# (gdbus), a bus of its own for headless runs (dbus-daemon), the pages the keys i and d open from
# an update notice (xdg-open). Videos need no program: the player links libavcodec and
# libavformat.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, dbus, xdg-utils")
include(CPack)
