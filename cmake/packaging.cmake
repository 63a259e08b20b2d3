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
