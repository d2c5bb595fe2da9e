# What `cmake --install` puts where, and the checks of the manual pages. Included at the end of the
# top-level CMakeLists.txt, so that the companions' targets (src/import, src/report) are known here.
#
# Installed: the programs to bin/, their manual pages (gzip -9n, as Debian ships them) to
# share/man/man1/, the README (with its behaviour notes) and the examples to share/doc/quelvar/,
# the Python package `quelvar` to the system's Python folder (QUELVAR_PYTHON_DIR).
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

# The Python package, pure Python: into the folder where Debian's python3 looks for packages of
# the prefix it is installed to, decided at install time, since the Debian package installs to /usr
# what was configured for /usr/local: lib/python3/dist-packages under /usr (as Debian's own
# packages), lib/python3.X/dist-packages under any other prefix (/usr/local's is on Debian's
# sys.path); QUELVAR_PYTHON_DIR, when set, instead. Beside it goes the way from there to the
# programs, which the package runs (python/quelvar/__init__.py looks there before PATH).
find_package(Python3 COMPONENTS Interpreter)
set(QUELVAR_PYTHON_DIR "" CACHE STRING
    "Where the Python package goes, relative to the install prefix (empty: Debian's folder)")
if(Python3_FOUND)
  set(QUELVAR_PYTHON_VERSIONED_DIR
      lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
else()
  set(QUELVAR_PYTHON_VERSIONED_DIR lib/python3/dist-packages)
endif()
if(QUELVAR_PYTHON_DIR)
  set(python_dir_rule "set(QUELVAR_PYTHON_DIR_AT_INSTALL \"${QUELVAR_PYTHON_DIR}\")")
  set(python_dir_example ${QUELVAR_PYTHON_DIR})
else()
  set(python_dir_rule
      "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
         set(QUELVAR_PYTHON_DIR_AT_INSTALL lib/python3/dist-packages)
       else()
         set(QUELVAR_PYTHON_DIR_AT_INSTALL ${QUELVAR_PYTHON_VERSIONED_DIR})
       endif()")
  # Both of the folders above are as deep under the prefix.
  set(python_dir_example ${QUELVAR_PYTHON_VERSIONED_DIR})
endif()
file(RELATIVE_PATH QUELVAR_PROGRAMS_FROM_PACKAGE /prefix/${python_dir_example}/quelvar
     /prefix/${CMAKE_INSTALL_BINDIR})
file(WRITE ${CMAKE_BINARY_DIR}/python/_installed.py
     "# Written by the install: the programs' folder, from this package's folder.\n"
     "PROGRAMS_FROM_PACKAGE = \"${QUELVAR_PROGRAMS_FROM_PACKAGE}\"\n")
install(CODE "${python_dir_rule}")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/quelvar DESTINATION \${QUELVAR_PYTHON_DIR_AT_INSTALL}
        PATTERN "__pycache__" EXCLUDE
        PATTERN "*.pyc" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/python/_installed.py
        DESTINATION \${QUELVAR_PYTHON_DIR_AT_INSTALL}/quelvar)

if(QUELVAR_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The Python package's tests, with pytest (Debian's python3-pytest, of the build group): from the
  # checkout with the build's programs on PATH, and installed to a scratch prefix. The interpreter
  # is the first with pytest of the one found and the system's; without any, the test is skipped
  # and says why.
  set(QUELVAR_PYTEST_PYTHON "")
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    if(NOT QUELVAR_PYTEST_PYTHON AND EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import pytest" RESULT_VARIABLE no_pytest
                      OUTPUT_QUIET ERROR_QUIET)
      if(no_pytest EQUAL 0)
        set(QUELVAR_PYTEST_PYTHON ${candidate})
      endif()
    endif()
  endforeach()
  if(QUELVAR_PYTEST_PYTHON AND TARGET quelvar-report AND TARGET quelvar-import)
    add_test(NAME python_package
             COMMAND ${QUELVAR_PYTEST_PYTHON} -m pytest -q -p no:cacheprovider
                     ${CMAKE_SOURCE_DIR}/tests/python)
    set_tests_properties(python_package PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/python;PATH=${CMAKE_BINARY_DIR}:$ENV{PATH};QUELVAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUELVAR_BUILD_DIR=${CMAKE_BINARY_DIR};CMAKE_COMMAND=${CMAKE_COMMAND}")
  elseif(TARGET quelvar-report)
    add_test(NAME python_package
             COMMAND ${CMAKE_COMMAND} -E echo
                     "SKIPPED: no python3 with pytest (Debian's python3-pytest: run tools/dependencies.sh ensure build)")
    set_tests_properties(python_package PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
  endif()
  # The notebook example executed from end to end (Debian's jupyter-nbconvert and
  # python3-ipykernel, of the ci group), so that it never rots; skipped, saying so, without them.
  # Debian's python3 comes first on PATH for the kernel, the build's programs before it.
  find_program(QUELVAR_NBCONVERT jupyter-nbconvert)
  if(QUELVAR_NBCONVERT AND QUELVAR_PYTEST_PYTHON AND TARGET quelvar-report)
    add_test(NAME notebook_example
             COMMAND ${QUELVAR_NBCONVERT} --to notebook --execute
                     --ExecutePreprocessor.timeout=300 --output-dir ${CMAKE_BINARY_DIR}/notebook
                     ${CMAKE_SOURCE_DIR}/examples/notebook/quelvar_walkthrough.ipynb)
    set_tests_properties(notebook_example PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/python;PATH=${CMAKE_BINARY_DIR}:/usr/bin:$ENV{PATH}")
  elseif(TARGET quelvar-report)
    add_test(NAME notebook_example
             COMMAND ${CMAKE_COMMAND} -E echo
                     "SKIPPED: no jupyter-nbconvert to execute the notebook example (Debian's jupyter-nbconvert and python3-ipykernel: tools/dependencies.sh ensure ci)")
    set_tests_properties(notebook_example PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
  endif()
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
