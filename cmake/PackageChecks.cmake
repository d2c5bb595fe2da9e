# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): a Debian package must carry the Depends
# line that dpkg-shlibdeps computes, so both tools it needs are required here.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool dpkg-shlibdeps file)
    find_program(QUELVAR_PACKAGE_TOOL_${tool} ${tool})
    if(NOT QUELVAR_PACKAGE_TOOL_${tool})
      message(FATAL_ERROR "${tool} is needed to compute the package's Depends line (Debian packages "
                          "dpkg-dev and file; `make package` installs them): no package written")
    endif()
  endforeach()
endif()
