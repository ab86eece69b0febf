# Packages through CPack: a Debian package on Linux, a zip to unpack anywhere on Windows (and beside it the
# installer, below). The version is the project's; the package's dependencies are worked out from what the
# programs link (dpkg-shlibdeps).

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

  # The installer, complaint-import-VERSION-windows-ARCH.msi: scripts/package.sh builds it with wixl from
  # what `cmake --install` puts in a folder, so every program installed above is in it. Its Start-menu entry
  # opens the window program, or the command line where the build has no window program.
  if(TARGET complaint-import-window)
    set(CIMPORT_WINDOWS_START_PROGRAM complaint-import-window.exe)
  else()
    set(CIMPORT_WINDOWS_START_PROGRAM complaint-import.exe)
  endif()
  set(CIMPORT_MSI_PRODUCT_NAME "Complaint Account Data Import Utility")
  set(CIMPORT_MSI_COMMENTS "Moves one customer account between complaint databases")
  # Windows Installer knows a product across versions by its upgrade code, one for each bitness and never
  # changed, and one version from another by the product code, derived here from the version.
  if(CIMPORT_WINDOWS_ARCH STREQUAL x64)
    set(CIMPORT_MSI_UPGRADE_CODE 7C0E5B2A-3F14-4B8D-9A61-2D5E8F0B4C17)
    set(CIMPORT_MSI_SHORTCUT_GUID 1E8A4D63-5B27-4C90-8F3E-6A1D9C2B7E45)
    set(CIMPORT_MSI_FOLDER_GUID 5D2B8E47-1C6A-4F93-B7E0-8A3F6D1C9B54)
    set(CIMPORT_MSI_PROGRAM_FILES ProgramFiles64Folder)
    set(CIMPORT_MSI_WIN64 yes)
    set(CIMPORT_MSI_SHORTCUT_NAME "${CIMPORT_MSI_PRODUCT_NAME}")
  else()
    set(CIMPORT_MSI_UPGRADE_CODE 4A9D2C71-8E35-4F06-B1C8-5E7F3A0D9B62)
    set(CIMPORT_MSI_SHORTCUT_GUID 9B3F6E12-7A48-4D5C-A0E9-3C8B1F4D6A27)
    set(CIMPORT_MSI_FOLDER_GUID 2F7C4A91-6E3B-4D58-9C1A-7B5E0D8F3A26)
    set(CIMPORT_MSI_PROGRAM_FILES ProgramFilesFolder)
    set(CIMPORT_MSI_WIN64 no)
    # Both installers may be on one machine (each has its own upgrade code): their Start-menu entries share
    # one folder, so this one's name says which it is.
    set(CIMPORT_MSI_SHORTCUT_NAME "${CIMPORT_MSI_PRODUCT_NAME} (32-bit)")
  endif()
  string(UUID CIMPORT_MSI_PRODUCT_CODE NAMESPACE ${CIMPORT_MSI_UPGRADE_CODE} NAME "${PROJECT_VERSION}"
    TYPE SHA1 UPPER)
  configure_file(packaging/windows/complaint-import.wxs.in ${PROJECT_BINARY_DIR}/packaging/complaint-import.wxs
    @ONLY)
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
