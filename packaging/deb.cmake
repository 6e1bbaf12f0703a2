# `cmake --build <build> --target package` (`make package`): a Debian package
# of the program with its desktop entry, icons and AppStream data.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrello)
set(CPACK_PACKAGE_VENDOR Kesmar)
set(CPACK_PACKAGE_CONTACT "Kesmar <packages@kesmar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Collects business listings from map and directory sites")
set(CPACK_PACKAGE_DESCRIPTION "Tovrello collects business listings from six public map and directory
sites, mines each listing's own web site for further contacts, and exports
the table as XLSX or CSV.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# The libraries the program links come from dpkg-shlibdeps; the certificate
# store is read at run time (every https fetch verifies against it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
include(CPack)
