# Where `cmake --install` puts Tarnel, and the Debian package made from that.
include(GNUInstallDirs)

# tarnel-sandbox goes beside tarnel-scan: the bridge finds it at
# <prefix>/bin from its own <prefix>/lib/clap.
install(TARGETS tarnel-scan tarnel-host tarnel-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# CLAP hosts on Linux look in ~/.clap and /usr/lib/clap: lib/clap, whatever
# the multiarch library folder is.
install(TARGETS tarnel-bridge LIBRARY DESTINATION lib/clap)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnel")
set(CPACK_PACKAGE_CONTACT "Tarnel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ARA 2 plug-ins in a CLAP workstation")
set(CPACK_PACKAGE_DESCRIPTION
    "tarnel-scan catalogues the ARA plug-ins (VST3) of this machine; tarnel-bridge, a CLAP plug-in, "
    "publishes one effect per catalogued plug-in and plays its ARA rendering of the track's clips; "
    "tarnel-sandbox hosts a plug-in isolated in a process of its own; "
    "tarnel-host is a headless CLAP host to try them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tarnel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# libsndfile, libX11 and the C++ runtime, as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
