# The Debian package, orvanta_<version>_amd64.deb: what the install rules put under the prefix,
# with the prefix /usr. scripts/package builds it; so does `cpack` in a build folder.
#
# Debian's own tools fill in what depends on the build machine: dpkg-shlibdeps reads the program,
# the add-in and the plug-in library and names the library packages they link. Added by hand are
# only the packages that nothing links: Qt's Chinese texts, which the program loads at start, and
# Qt's SQLite driver, which Qt SQL loads as a plug-in for the song memory. (On
# Debian 12 the X11 platform plug-in comes with libqt6gui6, which the linked libraries pull in.)

# Every Debian package carries its copyright, in the machine-readable form, and its changelog
# (this is a native package, so changelog.gz).
set(ORVANTA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orvanta)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${ORVANTA_DOC_DIR})
orvanta_gzip(orvanta_changelog ${PROJECT_SOURCE_DIR}/data/debian/changelog)
install(FILES ${CMAKE_BINARY_DIR}/data/changelog.gz DESTINATION ${ORVANTA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Orvanta developers <dev@orvanta.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "music player that changes speed, tempo and pitch while it plays")
# Debian's description: lines of at most 80 characters, an empty line between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Orvanta is a small desktop music player with a Chinese interface. While a"
    "track plays, its playback rate, tempo and pitch can be changed separately,"
    "and it can play backwards. It has a 15-band equaliser, echo, flanger,"
    "reverb, phaser and left-right rotation, hosts one VST 2 effect and one"
    "Winamp-style DSP module, shows level meters, keeps a playlist and saves the"
    "open track as a WAVE file."
    ""
    "It plays MP3, WAVE, AIFF, FLAC, Ogg Vorbis, Opus and tracker modules, and"
    "through its FFmpeg add-in formats such as AAC and WMA, from files and from"
    "http, https and ftp addresses.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libqt6sql6-sqlite")
# Windows VST plug-ins run in the Windows build of the plug-in host program under Wine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine64")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The package is made from the RelWithDebInfo build: its files lose their debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
