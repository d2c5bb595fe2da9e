# A cross build for Windows finds no packages for its target: Debian's are built for Linux. The
# companions' libraries can all be used from their headers, which hold no platform code: {fmt}
# (compiled into each program with FMT_HEADER_ONLY), nlohmann-json, CLI11 and Eigen. This file
# gives each one a package configuration in the build folder that points at the build machine's
# headers, so that the companions' find_package calls find them unchanged.
#
# Only the libraries' own folders are put on the include path (through links in the build
# folder), never /usr/include itself, whose C library headers are Linux's.
set(QUELVAR_HOST_INCLUDE /usr/include CACHE PATH
    "Where the build machine keeps the libraries' headers")
set(quelvar_header_links ${CMAKE_BINARY_DIR}/host-headers)
set(quelvar_package_configs ${CMAKE_BINARY_DIR}/host-packages)
file(MAKE_DIRECTORY ${quelvar_header_links})

function(quelvar_header_package package target header_folder definitions)
  set(source ${QUELVAR_HOST_INCLUDE}/${header_folder})
  if(NOT EXISTS ${source})
    return()
  endif()
  get_filename_component(link_name ${header_folder} NAME)
  file(CREATE_LINK ${source} ${quelvar_header_links}/${link_name} SYMBOLIC)
  set(include_dir ${quelvar_header_links})
  if(header_folder STREQUAL "eigen3")
    set(include_dir ${quelvar_header_links}/eigen3)
  endif()
  file(WRITE ${quelvar_package_configs}/${package}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES\n"
       "    INTERFACE_INCLUDE_DIRECTORIES \"${include_dir}\"\n"
       "    INTERFACE_COMPILE_DEFINITIONS \"${definitions}\")\n"
       "endif()\n"
       "set(${package}_FOUND TRUE)\n")
  set(${package}_DIR ${quelvar_package_configs}/${package} CACHE PATH "" FORCE)
endfunction()

quelvar_header_package(fmt fmt::fmt fmt FMT_HEADER_ONLY)
quelvar_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann "")
quelvar_header_package(CLI11 CLI11::CLI11 CLI "")
quelvar_header_package(Eigen3 Eigen3::Eigen eigen3 "")
