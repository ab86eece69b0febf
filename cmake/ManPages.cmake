# The manual pages of both programs, made from their pages of the documentation by pandoc at build time, so
# that the two never differ; compressed as Debian installs manual pages. Without pandoc there are none.

find_program(PANDOC pandoc)
if(NOT PANDOC)
  message(STATUS "pandoc not found: no manual pages")
  return()
endif()

set(man_filter "${PROJECT_SOURCE_DIR}/packaging/linux/manpage.lua")
set(man_folder "${PROJECT_BINARY_DIR}/man")

# cimport_man_page(PROGRAM PAGE WHATIS SEE_ALSO): PROGRAM.1.gz from docs/PAGE.
function(cimport_man_page program page whatis see_also)
  set(source "${PROJECT_SOURCE_DIR}/docs/${page}")
  set(out "${man_folder}/${program}.1")
  string(TOUPPER "${program}" title)
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_folder}
    COMMAND ${PANDOC} --standalone --to man --lua-filter ${man_filter}
      --metadata "title=${title}" --metadata section=1 --metadata "header=User Commands"
      --metadata "footer=complaint-import ${PROJECT_VERSION}" --metadata "program=${program}"
      --metadata "whatis=${whatis}" --metadata "see_also=${see_also}"
      --metadata "docdir=${CMAKE_INSTALL_FULL_DOCDIR}/docs" --output ${out} ${source}
    COMMAND gzip --best --no-name --force ${out}
    DEPENDS ${source} ${man_filter}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  set(cimport_man_pages ${cimport_man_pages} ${out}.gz PARENT_SCOPE)
endfunction()

cimport_man_page(complaint-import command-line.md "move one customer account between complaint databases"
  "complaint-sample(1)")
cimport_man_page(complaint-sample complaint-sample.md "write a pair of sample complaint databases"
  "complaint-import(1)")
add_custom_target(cimport_man_pages ALL DEPENDS ${cimport_man_pages})
install(FILES ${cimport_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
