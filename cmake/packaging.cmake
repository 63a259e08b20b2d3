# What `cmake --install` lays down for other projects beside the programs
# (which install themselves from their own directories): the package files
# find_package(rmacsim) reads, and the Debian package `cpack -G DEB` builds
# from the same install.
if(NOT RMACSIM_INSTALL)
  return()
endif()
include(CMakePackageConfigHelpers)

set(RMAC_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rmacsim)
install(EXPORT rmacsimTargets NAMESPACE rmacsim:: DESTINATION ${RMAC_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rmacsimConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rmacsimConfig.cmake INSTALL_DESTINATION ${RMAC_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rmacsimConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rmacsimConfig.cmake ${PROJECT_BINARY_DIR}/rmacsimConfigVersion.cmake
  DESTINATION ${RMAC_PACKAGE_DIR})

# Who answers for rmacsim and where it lives: the one place both are set.  The
# package's Maintainer and Homepage fields and its copyright file take them
# from here.
set(RMAC_MAINTAINER "the rmacsim developers <rmacsim@localhost>")
set(RMAC_HOMEPAGE "https://rmacsim.example.org/")

# The documentation: the README with the guides and pictures it links to, and
# the licence as the machine-readable copyright file Debian asks for
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/), made
# from LICENSE so that the two cannot disagree.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" terms "${licence}")
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${RMAC_MAINTAINER}
Source: ${RMAC_HOMEPAGE}

Files: *
Copyright: ${holder}
License: Expat
Comment: The MIT licence, which this format names Expat.

License: Expat
 ${terms}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png
     ${PROJECT_SOURCE_DIR}/docs/*.ipynb)
install(FILES ${guides} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The Debian package: `cpack -G DEB` in the build directory makes
# rmacsim_VERSION-1_ARCH.deb of everything above, installed below /usr.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME rmacsim)
set(CPACK_PACKAGE_VENDOR "the rmacsim developers")
set(CPACK_PACKAGE_CONTACT "${RMAC_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${RMAC_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RMAC_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${RMAC_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description, one paragraph: each program, then the rest.
set(CPACK_PACKAGE_DESCRIPTION
  "rmacsim runs six replications of a slotted, frame-based reservation medium
access scheme and reports the loss ratio and the utilization with their
intervals; the same arguments always print the same digits.  rmacsweep runs
whole parameter grids into CSV and plots, beside the exact values of the
model, resumes interrupted runs and splits a grid over many machines.
rmacplan dimensions a frame on the exact model: the best layout for a number
of users, the users a layout carries and the data slots they need, under
limits on loss and delay.  teletraffic answers Erlang B and Engset questions.
Also holds the static libraries rmacsim::util and rmacsim::core with their
headers and CMake package, man pages and bash completions, and, when built,
the Python module rmacsim, which gives the same numbers as numpy arrays and
pandas DataFrames.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs link, worked out by dpkg-shlibdeps (dpkg-dev)
# where it is installed.
find_program(RMAC_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(RMAC_DPKG_SHLIBDEPS)
if(RMAC_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
# The --plot options of rmacsweep and rmacplan run gnuplot; bash-completion
# loads the completions; the libraries are for C++ and CMake projects.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
# The Python module, when built, is in the package too: it is for the Python
# it was built against, and imports numpy and pandas.  Python writes its
# bytecode beside the module when root imports it; prerm removes that, so
# that purging leaves no directory behind.
if(RMAC_BUILD_PYTHON)
  math(EXPR rmac_python_next "${Python3_VERSION_MINOR} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS
    ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), "
    "python3 (<< ${Python3_VERSION_MAJOR}.${rmac_python_next}), python3-numpy, python3-pandas, python3-tqdm")
  set(RMAC_PYTHON_PACKAGE_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${RMAC_PYTHON_INSTALL_DIR}/rmacsim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/prerm.in ${PROJECT_BINARY_DIR}/debian/prerm @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm)
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, g++ | c++-compiler, cmake")
set(CPACK_GENERATOR DEB)
include(CPack)
