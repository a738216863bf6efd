# The Debian package (scripts/package.sh): cpack -G DEB in a build folder.
# The program folder is fixed, as every workstation of a firm expects the same layout.
set(ORVA_PROGRAM_FOLDER /opt/ORVA_INVOICE)
set(ORVA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS ORVA_INVOICE orva_settings orva-updater orva-backup
        RUNTIME DESTINATION ${ORVA_PROGRAM_FOLDER}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${ORVA_PACKAGING_DIR}/orva-setup DESTINATION ${ORVA_PROGRAM_FOLDER})
install(FILES ${ORVA_PACKAGING_DIR}/ORVA_INVOICE.paths DESTINATION ${ORVA_PROGRAM_FOLDER}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${ORVA_PACKAGING_DIR}/orva-invoice.desktop DESTINATION /usr/share/applications)
# The assistant runs orva-setup through pkexec: the desktop asks for an administrator.
# "Parametres" writes the machine's settings through pkexec and orva_settings --machine.
install(FILES ${ORVA_PACKAGING_DIR}/com.orva-invoice.setup.policy
              ${ORVA_PACKAGING_DIR}/com.orva-invoice.machine-settings.policy
        DESTINATION /usr/share/polkit-1/actions)
# The root updater's trigger and service (enabled by postinst where systemd runs).
install(FILES ${ORVA_PACKAGING_DIR}/orva-invoice-update.path
              ${ORVA_PACKAGING_DIR}/orva-invoice-update.service
        DESTINATION /lib/systemd/system)
# The scheduled backups on the server: off until `orva-setup backups on` (postinst leaves it).
install(FILES ${ORVA_PACKAGING_DIR}/orva-invoice-backup.service
              ${ORVA_PACKAGING_DIR}/orva-invoice-backup.timer
        DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps RENAME orva-invoice.svg)
install(FILES ${ORVA_PACKAGING_DIR}/copyright DESTINATION /usr/share/doc/orva-invoice)
install(FILES ${ORVA_PACKAGING_DIR}/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME orva-invoice)
# A native package's changelog, compressed as Debian policy wants it (no timestamp inside).
set(ORVA_VERSION "${PROJECT_VERSION}")
configure_file(${ORVA_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(orva_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION /usr/share/doc/orva-invoice)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orva-invoice)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ORVA INVOICE")
set(CPACK_PACKAGE_CONTACT "ORVA INVOICE <support@orva-invoice.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "invoicing desk for small trading firms")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Suppliers and customers, their purchase and sale documents, payments spread
over open documents, printed registers and spreadsheet exports, users with
rights, password-protected backups and self-update, on a Firebird server
shared by the firm's workstations.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.orva-invoice.com")
# Every destination is absolute; the prefix is the program folder, so no empty /usr/local
# is packed (dpkg would try to remove it).
set(CPACK_PACKAGING_INSTALL_PREFIX ${ORVA_PROGRAM_FOLDER})
set(CPACK_INSTALL_PREFIX ${ORVA_PROGRAM_FOLDER})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# The shared libraries the executable links (Qt, libsmbclient, libxlsxwriter, OpenSSL),
# found by dpkg-shlibdeps, plus what it runs or loads at run time: the database server and
# its tools, the client library, the archiver, Qt's Firebird, platform and SVG plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "firebird3.0-server, firebird3.0-utils, libfbclient2, 7zip, libqt6sql6-ibase, qt6-qpa-plugins, libqt6svg6, adduser, pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ORVA_PACKAGING_DIR}/postinst ${ORVA_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
