# The Debian package: what `cmake --install` lays out, under /usr, built by scripts/package.sh.
# Depends comes from the shared libraries the programs link (dpkg-shlibdeps), not from a list.
set(KESTRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kestraduzuv)
# Compressed at configure time, so an edit must configure again.
set(KESTRA_MAN_PAGES ${CMAKE_CURRENT_LIST_DIR}/KestraDuzuv.1 ${CMAKE_CURRENT_LIST_DIR}/kestra-sim.1
    ${CMAKE_SOURCE_DIR}/cli/kestra.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
             ${KESTRA_MAN_PAGES})
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
foreach(page ${KESTRA_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    execute_process(COMMAND gzip -9nc ${page} OUTPUT_FILE ${CMAKE_BINARY_DIR}/${name}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${KESTRA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestraduzuv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KestraDuzuv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up, watch and record a KESTRA optical sensor")
set(CPACK_PACKAGE_DESCRIPTION "\
KestraDuzuv connects to a KESTRA optical switching sensor over RS-232 or TCP/IP\n\
(through a serial-to-Ethernet converter), reads its identification, edits its\n\
sixteen parameter words and moves them between the sensor's RAM, its EEPROM and\n\
parameter files, shows the live signal against the threshold and hysteresis\n\
lines, records measurements to tab-separated files and plots them.\n\
.\n\
The package holds the window program, kestra (the same sensor core as a command\n\
for scripts) and kestra-sim (a simulated sensor for a bench without one).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KestraDuzuv developers <developers@kestraduzuv.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
