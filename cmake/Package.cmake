# Packages through CPack: a Debian package on Linux, a zip to unpack anywhere on Windows. The version is the
# project's; the package's dependencies are worked out from what the programs link (dpkg-shlibdeps).

set(CPACK_PACKAGE_NAME complaint-import)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The complaint-import developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move one customer account between complaint databases")
set(CPACK_STRIP_FILES ON)
# Who answers for the package: a site that builds and hands out its own package puts its own address here.
set(COMPLAINT_IMPORT_MAINTAINER "Complaint Import maintainers <maintainers@complaint-import.example>"
  CACHE STRING "The package's maintainer, as Name <address>")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "complaint-import-${PROJECT_VERSION}-windows-${CIMPORT_WINDOWS_ARCH}")
  # The zip unpacks into one folder named as the zip.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COMPLAINT_IMPORT_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The drivers Jet (.mdb) files and SQLite files open through, when a site uses ODBC at all.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-mdbtools, libsqliteodbc")
  # The extended description below the summary; CPack indents its lines and marks the empty one.
  set(CPACK_PACKAGE_DESCRIPTION "A utility for administrators of a complaint-handling application. It moves
one customer account, with everything recorded against it, out of one
complaint database into another: the account, its complaints, its lookup
tables, the document and photo index entries with the scanned files they
name, the complaints' note files, and the standard paragraphs and status
codes the account uses.

It backs the target up before every import, writes an audit file of every
row, can check an import first without writing anything, and can undo one.
It runs as a window or from the command line, and comes with a generator of
sample databases (complaint-sample).")
endif()

include(CPack)
