# What `cmake --install` and the packages carry.
#
# Linux: each program and the files it looks up beside itself (resource_path) go to
# lib/kalvor-drevis, with a link in bin; the menu entry, its icon and the documents go to
# share. Windows: the programs, the icon file and the Qt runtime that windeployqt gathers
# go to bin, the documents to doc.
include(GNUInstallDirs)

if(WIN32)
    set(KALVOR_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
    set(KALVOR_DOC_DIR doc)
    # windeployqt sits beside qmake in both Qt 5 and Qt 6; LOCATION also finds a Qt 6 qmake,
    # whose path is recorded per configuration.
    get_target_property(_kalvor_qmake Qt${KALVOR_QT_MAJOR}::qmake LOCATION)
    get_filename_component(_kalvor_qt_bin "${_kalvor_qmake}" DIRECTORY)
    find_program(KALVOR_WINDEPLOYQT windeployqt HINTS "${_kalvor_qt_bin}")
    if(NOT KALVOR_WINDEPLOYQT)
        message(FATAL_ERROR "windeployqt not found beside ${_kalvor_qmake}")
    endif()
else()
    set(KALVOR_PROGRAM_DIR lib/kalvor-drevis)
    set(KALVOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kalvor-drevis)
endif()

# Installs one program of the tool: add a line for each new one.
function(kalvor_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${KALVOR_PROGRAM_DIR})
    set(name "$<TARGET_FILE_NAME:${target}>")
    if(WIN32)
        install(CODE "
            execute_process(COMMAND \"${KALVOR_WINDEPLOYQT}\" --no-translations
                            \"\${CMAKE_INSTALL_PREFIX}/${KALVOR_PROGRAM_DIR}/${name}\"
                            RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR \"windeployqt failed for ${name}\")
            endif()")
    else()
        # A relative link: the program still finds its files beside its real path.
        install(CODE "
            set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
            file(MAKE_DIRECTORY \"\${bin}\")
            file(CREATE_LINK \"../${KALVOR_PROGRAM_DIR}/${name}\" \"\${bin}/${name}\" SYMBOLIC)
            message(STATUS \"Installing: \${bin}/${name} -> ../${KALVOR_PROGRAM_DIR}/${name}\")")
    endif()
endfunction()

kalvor_install_program(KalvorDrevis)
kalvor_install_program(kalvor-cli)

# The window icon, where resource_path finds it.
install(FILES ${CMAKE_SOURCE_DIR}/resources/logo180.gif DESTINATION ${KALVOR_PROGRAM_DIR})

if(UNIX AND NOT APPLE)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/kalvor-drevis.desktop
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/kalvor-drevis.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/64x64/apps)
    # What software centres read about the tool, beside its menu entry.
    install(FILES ${CMAKE_SOURCE_DIR}/resources/invalid.kalvor.drevis.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/kalvor-cli.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
            RENAME kalvor-cli)
    # The copyright file and the changelog, compressed, where Debian's policy wants them.
    set(_kalvor_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
    add_custom_command(OUTPUT ${_kalvor_changelog}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog
                ${_kalvor_changelog}
        COMMAND gzip -9nf ${_kalvor_changelog}
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
    add_custom_target(kalvor_changelog ALL DEPENDS ${_kalvor_changelog}.gz)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_kalvor_changelog}.gz
            DESTINATION ${KALVOR_DOC_DIR})
    # The manual pages are made by help2man from the staged programs when a package is built
    # (cpack), so that a plain build needs no help2man.
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/man_pages.cmake)
    set(CPACK_KALVOR_MAN_PAGES_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/man_pages.sh)
endif()

# The README links to docs/, so the documents keep that layout.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KALVOR_DOC_DIR})
file(GLOB KALVOR_DOC_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md
     ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${KALVOR_DOC_FILES} DESTINATION ${KALVOR_DOC_DIR}/docs)

# Packages: `cpack -G DEB` on Debian (dependencies worked out from the binaries by
# dpkg-shlibdeps, from the dpkg-dev package), `cpack -G ZIP` on Windows.
set(CPACK_PACKAGE_NAME kalvor-drevis)
set(CPACK_PACKAGE_VENDOR "Kalvor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service tool for the Kalvor Drevis sensor logger")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY KalvorDrevis)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kalvor service tool developers <service@kalvor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads the logger's parameter set over its serial port, changes its sensor\nsettings, starts and stops recording, sets its clock, downloads and erases\nits data.")
include(CPack)
