# What `cmake --install` puts where (GNUInstallDirs): the two programs in bin, the letter-case module in the
# program's own library folder (the program looks there when it is not beside it), the documentation, and on
# Linux the desktop entry, its icons, the AppStream metainfo, the manual pages and the bash completion.

if(WIN32)
  # One folder to unpack anywhere: the programs and the module side by side, a README for Windows users, the
  # documentation below. Windows' own Notepad wants CR LF.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CIMPORT_WINDOWS_BITS 64)
    set(CIMPORT_WINDOWS_ARCH x64)  # in the zip's name (Package.cmake)
    set(CIMPORT_WINDOWS_DRIVER_TEXT "Install the Microsoft Access Database Engine, 64-bit (the 2016
Redistributable from Microsoft's download centre, or the one a 64-bit Office
brings). The program finds its driver, \"Microsoft Access Driver (*.mdb, *.accdb)\",
by itself. It will not install beside a 32-bit Office: there, use the 32-bit
build, which works with the Jet driver that comes with every Windows.
Run complaint-import.exe --self-test once before the first real import
(in PowerShell: .\\complaint-import.exe --self-test).")
    # Where the installer puts the programs (the README's commands go there).
    set(CIMPORT_WINDOWS_INSTALL_FOLDER "C:\\Program Files\\complaint-import")
    set(CIMPORT_WINDOWS_INSTALL_FOLDER_TEXT "${CIMPORT_WINDOWS_INSTALL_FOLDER}")
  else()
    set(CIMPORT_WINDOWS_BITS 32)
    set(CIMPORT_WINDOWS_ARCH x86)
    set(CIMPORT_WINDOWS_DRIVER_TEXT "Nothing to install: every 32-bit program on Windows has the Jet 4.0 driver
that comes with Windows itself, \"Microsoft Access Driver (*.mdb)\", and the
program finds it by itself; or the 32-bit Microsoft Access Database Engine's
\"Microsoft Access Driver (*.mdb, *.accdb)\" where that is installed (it is taken
first). To name one for a run, in cmd:

     complaint-import.exe --jet-driver \"Microsoft Access Driver (*.mdb)\" ...

In PowerShell:

     .\\complaint-import.exe --jet-driver \"Microsoft Access Driver (*.mdb)\" ...

Run complaint-import.exe --self-test once before the first real import
(in PowerShell: .\\complaint-import.exe --self-test).")
    # A 32-bit program goes in Program Files (x86) on a 64-bit Windows.
    set(CIMPORT_WINDOWS_INSTALL_FOLDER "C:\\Program Files (x86)\\complaint-import")
    set(CIMPORT_WINDOWS_INSTALL_FOLDER_TEXT "${CIMPORT_WINDOWS_INSTALL_FOLDER}
  (C:\\Program Files\\complaint-import on a 32-bit Windows)")
  endif()
  # Lines of a substituted value keep their LF; the template's own lines become CR LF.
  string(REPLACE "\n" "\r\n" CIMPORT_WINDOWS_DRIVER_TEXT "${CIMPORT_WINDOWS_DRIVER_TEXT}")
  string(REPLACE "\n" "\r\n" CIMPORT_WINDOWS_INSTALL_FOLDER_TEXT "${CIMPORT_WINDOWS_INSTALL_FOLDER_TEXT}")
  configure_file(packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  configure_file(packaging/copyright ${PROJECT_BINARY_DIR}/packaging/COPYRIGHT.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS complaint-import complaint-sample RUNTIME DESTINATION .)
  # The window program, where the build makes one: the installer's Start-menu entry opens it (Package.cmake).
  if(TARGET complaint-import-window)
    install(TARGETS complaint-import-window RUNTIME DESTINATION .)
  endif()
  install(TARGETS cimport_case RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/packaging/COPYRIGHT.txt
    DESTINATION .)
  install(DIRECTORY docs/ DESTINATION docs)
  return()
endif()

install(TARGETS complaint-import complaint-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS cimport_case LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/complaint-import)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Below the README in a folder of their own, as in the sources, so that the README's links hold.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# What Debian asks of every package's documentation folder: the copyright, and the changelog compressed.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip --best --no-name --stdout ${PROJECT_SOURCE_DIR}/packaging/linux/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/changelog
  COMMENT "Compressing the changelog")
add_custom_target(cimport_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(desktop "${PROJECT_SOURCE_DIR}/packaging/linux")
install(FILES ${desktop}/complaint-import.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# AppStream finds a component's metainfo by its id. A software centre shows a screenshot only from a web
# address, so there is one only when the build is told where the picture is published.
set(COMPLAINT_IMPORT_SCREENSHOT_URL "" CACHE STRING
  "https address of the window's screenshot (docs/window.png) for software centres; none when empty")
set(CIMPORT_METAINFO_SCREENSHOTS "")
if(COMPLAINT_IMPORT_SCREENSHOT_URL)
  string(CONCAT CIMPORT_METAINFO_SCREENSHOTS
    "  <screenshots>\n    <screenshot type=\"default\">\n      <caption>The import window</caption>\n"
    "      <image>${COMPLAINT_IMPORT_SCREENSHOT_URL}</image>\n    </screenshot>\n  </screenshots>\n")
endif()
set(CIMPORT_METAINFO "${PROJECT_BINARY_DIR}/packaging/org.complaintimport.ComplaintImport.metainfo.xml")
configure_file(${desktop}/complaint-import.metainfo.xml.in ${CIMPORT_METAINFO} @ONLY)
install(FILES ${CIMPORT_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# bash-completion loads a completion by the command's name: one file, and the second program's name for it.
install(FILES ${desktop}/complaint-import.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME complaint-import)
install(CODE "file(CREATE_LINK complaint-import
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions/complaint-sample\"
  SYMBOLIC)")

# The icon's PNG sizes are rendered from its SVG when rsvg-convert (librsvg2-bin) is there.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icons "${PROJECT_BINARY_DIR}/icons")
  add_custom_command(OUTPUT ${icons}/hicolor/256x256/apps/complaint-import.png
    COMMAND bash ${desktop}/render-icons.sh ${desktop}/complaint-import.svg ${icons}
    DEPENDS ${desktop}/complaint-import.svg ${desktop}/render-icons.sh
    COMMENT "Rendering the program's icon")
  add_custom_target(cimport_icons ALL DEPENDS ${icons}/hicolor/256x256/apps/complaint-import.png)
  install(DIRECTORY ${icons}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
else()
  install(FILES ${desktop}/complaint-import.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

include(cmake/ManPages.cmake)
