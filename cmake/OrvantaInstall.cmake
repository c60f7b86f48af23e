# Installing the player like other desktop programs (cmake --install build [--prefix DIR]):
#   <prefix>/bin/orvanta                          the program
#   <prefix>/lib/orvanta/AddIns/bassffmpeg.so     its engine add-in(s)
#   <prefix>/lib/orvanta/Plugins/                 its own DSP plug-in library
#   <prefix>/lib/orvanta/orvanta-plugin-host[.exe] the program that runs a plug-in in its own
#                                                 process (native, and for Windows under Wine)
#   <prefix>/share/applications/org.orvanta.Orvanta.desktop   the menu entry with its MIME types
#   <prefix>/share/icons/hicolor/scalable/apps/orvanta.svg
#   <prefix>/share/orvanta/translations/*.qm      the interface in other languages than Chinese
# An installed copy finds its add-ins and plug-ins through the fixed path from bin/ to
# lib/orvanta, and keeps its settings and playlist in the XDG config folder.
include(GNUInstallDirs)

set(ORVANTA_INSTALL_FILES_DIR ${CMAKE_INSTALL_LIBDIR}/orvanta)
file(RELATIVE_PATH _orvanta_files_relative ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/orvanta)
target_compile_definitions(orvanta_platform
    PRIVATE ORVANTA_INSTALLED_FILES_RELATIVE="${_orvanta_files_relative}")

# The translations of an installed copy, found from its executable through a fixed path.
set(ORVANTA_INSTALL_TRANSLATIONS_DIR ${CMAKE_INSTALL_DATADIR}/orvanta/translations)
file(RELATIVE_PATH _orvanta_translations_relative ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/orvanta/translations)
foreach(_target orvanta app_widget_tests)
    if(TARGET ${_target})
        target_compile_definitions(${_target}
            PRIVATE ORVANTA_INSTALLED_TRANSLATIONS_RELATIVE="${_orvanta_translations_relative}")
    endif()
endforeach()
install(FILES ${ORVANTA_QM_FILES} DESTINATION ${ORVANTA_INSTALL_TRANSLATIONS_DIR})

# The desktop entry, with the MIME types the program itself lists on the session bus.
include(${PROJECT_SOURCE_DIR}/data/mime-types.cmake)
list(JOIN ORVANTA_MIME_TYPES ";" ORVANTA_MIME_TYPES_DESKTOP)
string(APPEND ORVANTA_MIME_TYPES_DESKTOP ";")
set(ORVANTA_DESKTOP_FILE ${CMAKE_BINARY_DIR}/data/${ORVANTA_APP_ID}.desktop)
configure_file(${PROJECT_SOURCE_DIR}/data/orvanta.desktop.in ${ORVANTA_DESKTOP_FILE} @ONLY)

install(TARGETS orvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvanta-probe RUNTIME DESTINATION ${ORVANTA_INSTALL_FILES_DIR})
if(TARGET bassffmpeg)
    install(TARGETS bassffmpeg LIBRARY DESTINATION ${ORVANTA_INSTALL_FILES_DIR}/AddIns)
endif()
if(TARGET dsp_orvanta)
    install(TARGETS dsp_orvanta LIBRARY DESTINATION ${ORVANTA_INSTALL_FILES_DIR}/Plugins)
endif()
install(TARGETS orvanta-plugin-host RUNTIME DESTINATION ${ORVANTA_INSTALL_FILES_DIR})
if(TARGET orvanta_plugin_host_windows)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/orvanta-plugin-host.exe
            DESTINATION ${ORVANTA_INSTALL_FILES_DIR})
endif()
# The folder exists even without plug-ins: it is what marks the copy as installed.
install(DIRECTORY DESTINATION ${ORVANTA_INSTALL_FILES_DIR})
install(FILES ${ORVANTA_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/orvanta.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# What software centres show of the player (AppStream), and its manual page, compressed the way
# Debian keeps manual pages.
install(FILES ${PROJECT_SOURCE_DIR}/data/orvanta.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME ${ORVANTA_APP_ID}.metainfo.xml)
# orvanta_gzip(TARGET SOURCE): SOURCE compressed into <build>/data/<name>.gz by the build, at the
# best level and without a time stamp, so the same text always gives the same file.
function(orvanta_gzip target source)
    get_filename_component(_name ${source} NAME)
    set(_copy ${CMAKE_BINARY_DIR}/data/${_name})
    add_custom_command(OUTPUT ${_copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${_copy}
        COMMAND gzip -9nf ${_copy}
        DEPENDS ${source} VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${_copy}.gz)
endfunction()
orvanta_gzip(orvanta_manual_page ${PROJECT_SOURCE_DIR}/data/orvanta.1)
install(FILES ${CMAKE_BINARY_DIR}/data/orvanta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
