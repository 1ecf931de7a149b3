# Installs the libraries, the public headers and the RelayUsContainer CMake package, which brings
# relay_add_bundle along for the consumer's own bundles.
include(CMakePackageConfigHelpers)

set(RELAY_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RelayUsContainer)

set(relay_installed_targets relay_us_container relay_host relay_console)
if(NOT RELAY_USING_SYSTEM_FRAMEWORK)
  list(APPEND relay_installed_targets relay_cppms)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/framework/include/cppmicroservices
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/relay_cppms)
endif()

install(TARGETS ${relay_installed_targets}
  EXPORT RelayUsContainerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/relay DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/bedrock ${PROJECT_SOURCE_DIR}/host/kit
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" PATTERN "bundle_file.h" EXCLUDE)
install(EXPORT RelayUsContainerTargets NAMESPACE relay:: DESTINATION ${RELAY_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RelayUsContainerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RelayUsContainerConfig.cmake INSTALL_DESTINATION ${RELAY_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RelayUsContainerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RelayUsContainerConfig.cmake
              ${PROJECT_BINARY_DIR}/RelayUsContainerConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/RelayBundle.cmake
              ${PROJECT_SOURCE_DIR}/cmake/RelayEmbedManifest.cmake
        DESTINATION ${RELAY_PACKAGE_DIR})
