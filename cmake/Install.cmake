# What `cmake --install` puts where, and the checks of the manual pages. Included at the end of the
# top-level CMakeLists.txt, so that the companions' targets (src/import, src/report) are known here.
#
# Installed: the programs to bin/, their manual pages (gzip -9n, as Debian ships them) to
# share/man/man1/, the README (with its behaviour notes) and the examples to share/doc/quelvar/.
# Tests, benchmarks and fuzz targets have no install rules. Nothing installed refers back to the
# source or build folder: the programs link the project's own code statically.
include(GNUInstallDirs)

set(QUELVAR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quelvar)
set(QUELVAR_MAN_SOURCE_DIR ${CMAKE_SOURCE_DIR}/man)

# The programs that the build has: quelvar always, each companion once its target exists.
set(QUELVAR_PROGRAMS quelvar)
foreach(companion quelvar-import quelvar-report)
  if(TARGET ${companion})
    list(APPEND QUELVAR_PROGRAMS ${companion})
  endif()
endforeach()

find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(QUELVAR_COMPRESSED_PAGES)
foreach(program ${QUELVAR_PROGRAMS})
  set(page_source ${QUELVAR_MAN_SOURCE_DIR}/${program}.1)
  set(page_compressed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  # -n leaves the name and time stamp out of the archive, so the package's bytes do not depend on
  # when it was built.
  add_custom_command(
    OUTPUT ${page_compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${page_source} > ${page_compressed}
    DEPENDS ${page_source}
    COMMENT "Compressing the manual page ${program}(1)"
    VERBATIM)
  list(APPEND QUELVAR_COMPRESSED_PAGES ${page_compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QUELVAR_COMPRESSED_PAGES})

install(TARGETS ${QUELVAR_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUELVAR_COMPRESSED_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${QUELVAR_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${QUELVAR_DOC_DIR}
        USE_SOURCE_PERMISSIONS
        PATTERN "__pycache__" EXCLUDE
        PATTERN "*.pyc" EXCLUDE)

if(QUELVAR_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(MANDOC_EXECUTABLE mandoc)
  find_program(GROFF_EXECUTABLE groff)
  # The pages are checked in every build with tests: their tools are in the project's list of
  # dependencies, and a missing one stops the configure rather than dropping the checks unseen.
  if(NOT MANDOC_EXECUTABLE OR NOT GROFF_EXECUTABLE)
    message(FATAL_ERROR "mandoc and groff check the manual pages (Debian packages mandoc and "
                        "groff-base): run tools/dependencies.sh ensure build")
  endif()
  # Every page in man/, also those of programs this build lacks: the pages are checked as text.
  file(GLOB QUELVAR_MAN_PAGES CONFIGURE_DEPENDS ${QUELVAR_MAN_SOURCE_DIR}/*.1)
  add_test(NAME man_pages_lint
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_man_pages.py
                   --version ${PROJECT_VERSION} --mandoc ${MANDOC_EXECUTABLE}
                   --groff ${GROFF_EXECUTABLE} ${QUELVAR_MAN_PAGES})
  add_test(NAME check_man_pages_tool
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/check_man_pages_test.py)
  add_test(NAME check_man_options_tool
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/check_man_options_test.py)
  # The options each program's --help lists against those its page documents.
  foreach(program quelvar quelvar-import quelvar-report)
    if(TARGET ${program})
      add_test(NAME man_options_${program}
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_man_options.py
                       $<TARGET_FILE:${program}> ${QUELVAR_MAN_SOURCE_DIR}/${program}.1)
    endif()
  endforeach()
endif()
