# `cmake --build <build> --target package` (`make package`): a Debian package
# of the program with its desktop entry, icons, AppStream data, copyright file
# and changelog. The people, licence and date come from the settings at the
# top of CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrello)
set(CPACK_PACKAGE_VENDOR ${TOVRELLO_VENDOR})
set(CPACK_PACKAGE_CONTACT ${TOVRELLO_MAINTAINER})
# The package's first revision of the program's version: the changelog is
# then Debian's changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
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

execute_process(
  COMMAND date --utc --rfc-email --date ${TOVRELLO_RELEASE_DATE}
  OUTPUT_VARIABLE release_time
  RESULT_VARIABLE not_a_date
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TOVRELLO_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-[0-9][0-9]-[0-9][0-9]$" OR not_a_date)
  message(FATAL_ERROR "TOVRELLO_RELEASE_DATE is not a date in the form YYYY-MM-DD: ${TOVRELLO_RELEASE_DATE}")
endif()
set(release_year ${CMAKE_MATCH_1})
set(debian_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(doc_folder ${CMAKE_CURRENT_BINARY_DIR}/doc)

# Debian's machine-readable copyright file, with the licence's text as its
# continuation lines: each indented, an empty line written as ".".
file(READ ${TOVRELLO_LICENSE_FILE} license_text)
string(STRIP "${license_text}" license_text)
if(license_text STREQUAL "")
  message(FATAL_ERROR "The licence's text is empty: TOVRELLO_LICENSE_FILE=${TOVRELLO_LICENSE_FILE}")
endif()
while(license_text MATCHES "\n\n")
  string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
endwhile()
string(REPLACE "\n" "\n " license_text " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${doc_folder}/copyright @ONLY)

# gzip -n leaves out the file's name and time, so the package is reproducible.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${doc_folder}/changelog.Debian @ONLY)
execute_process(
  COMMAND gzip -9n --stdout ${doc_folder}/changelog.Debian
  OUTPUT_FILE ${doc_folder}/changelog.Debian.gz
  COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${doc_folder}/copyright ${doc_folder}/changelog.Debian.gz DESTINATION share/doc/${CPACK_PACKAGE_NAME})
include(CPack)
