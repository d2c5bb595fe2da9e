# `make package` (cpack -G DEB): the Debian package quelvar_VERSION_ARCH.deb of everything that
# cmake/Install.cmake installs, under /usr. Its Depends line comes from dpkg-shlibdeps (Debian
# package dpkg-dev), which reads the shared libraries the installed programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quelvar maintainers <maintainers@users.noreply.c-seed-b5d4f2aa.example>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "magnetic entropy change from magnetisation curves")
set(QUELVAR_PACKAGE_DESCRIPTION
    "quelvar computes the isothermal magnetic entropy change of a material from
magnetisation-versus-temperature curves measured at several fields, by the
Maxwell relation, and writes it as a table with a detailed log. Results are
the same to the last bit on every machine.")
# The companions are described only when the build has them (QUELVAR_PROGRAMS, Install.cmake).
if("quelvar-import" IN_LIST QUELVAR_PROGRAMS)
  string(APPEND QUELVAR_PACKAGE_DESCRIPTION "
.
quelvar-import turns magnetometer export files into a run for quelvar.")
endif()
if("quelvar-report" IN_LIST QUELVAR_PROGRAMS)
  string(APPEND QUELVAR_PACKAGE_DESCRIPTION "
.
quelvar-report derives the figures of merit of a result table (peak, width at
half maximum, relative cooling power, refrigerant capacity, temperature-averaged
entropy change, field exponent) and draws its plots.")
endif()
# CPack puts the summary on the Description line itself; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${QUELVAR_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without dpkg-shlibdeps (or `file`, which CPack uses to find the programs among the files) CPack
# only warns and writes a package with no Depends line, whose programs then fail to start for want
# of a shared library. cpack reads this file first and stops instead.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
