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
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in the build directory makes
# rmacsim_VERSION-1_ARCH.deb of everything above, installed below /usr.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME rmacsim)
set(CPACK_PACKAGE_VENDOR "rmacsim developers")
set(CPACK_PACKAGE_CONTACT "rmacsim developers <rmacsim@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "rmacsim runs six replications of a slotted, frame-based reservation medium
access scheme and reports loss ratio and utilization with their intervals;
rmacsweep runs whole parameter grids into CSV and plots, beside the exact
values of the model; teletraffic answers Erlang B and Engset questions.
The same arguments always print the same digits.  Also holds the static
libraries rmacsim::util and rmacsim::core with their headers and CMake
package, man pages and bash completions, and, when built, the Python module
rmacsim, which gives the same numbers as numpy arrays and pandas DataFrames.")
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
# The --plot options of rmacsweep and rmacplan run gnuplot; the libraries are
# for C++ and CMake projects.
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
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++ | c++-compiler, cmake")
set(CPACK_GENERATOR DEB)
include(CPack)
