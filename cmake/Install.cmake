# What `cmake --install` puts where (GNUInstallDirs): the two programs in bin, the letter-case module in the
# program's own library folder (the program looks there when it is not beside it), the documentation, and on
# Linux the desktop entry, its icons, the AppStream metainfo and the bash completion.

install(TARGETS complaint-import complaint-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS cimport_case LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/complaint-import)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32)
  set(desktop "${PROJECT_SOURCE_DIR}/packaging/linux")
  install(FILES ${desktop}/complaint-import.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # AppStream finds a component's metainfo by its id.
  install(FILES ${desktop}/complaint-import.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    RENAME org.complaintimport.ComplaintImport.metainfo.xml)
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
endif()
