# Installs the libraries, the public headers and the RelayUsContainer CMake package, which brings
# relay_add_bundle along for the consumer's own bundles.
include(CMakePackageConfigHelpers)

set(RELAY_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RelayUsContainer)

set(relay_installed_targets relay_us_container relay_host)
if(NOT RELAY_USING_SYSTEM_FRAMEWORK)
  list(APPEND relay_installed_targets relay_cppms)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/framework/include/cppmicroservices
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/relay_cppms)
  # The ConfigurationAdmin bundle, imported by the package as ConfigurationAdmin without a
  # namespace, as the installed framework's package names its own.
  install(TARGETS ConfigurationAdmin EXPORT RelayConfigurationAdminTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT RelayConfigurationAdminTargets DESTINATION ${RELAY_PACKAGE_DIR})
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
# The console is a component of its own: find_package(RelayUsContainer COMPONENTS console).
if(TARGET relay_console)
  install(TARGETS relay_console
    EXPORT RelayUsContainerConsoleTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT RelayUsContainerConsoleTargets NAMESPACE relay:: DESTINATION ${RELAY_PACKAGE_DIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RelayUsContainerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RelayUsContainerConfig.cmake INSTALL_DESTINATION ${RELAY_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RelayUsContainerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RelayUsContainerConfig.cmake
              ${PROJECT_BINARY_DIR}/RelayUsContainerConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/RelayBundle.cmake
              ${PROJECT_SOURCE_DIR}/cmake/RelayEmbedManifest.cmake
        DESTINATION ${RELAY_PACKAGE_DIR})

# A pkg-config file for builds that do not use CMake; its prefix is found from where it lies, so
# the installed tree can move.
set(relay_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH relay_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${relay_pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" relay_pc_to_prefix "${relay_pc_to_prefix}")
if(RELAY_USING_SYSTEM_FRAMEWORK)
  set(relay_pc_framework_cflags
      "-I$<JOIN:$<TARGET_PROPERTY:CppMicroServices,INTERFACE_INCLUDE_DIRECTORIES>, -I>")
  set(relay_pc_framework_libs
      "-Wl,-rpath,$<TARGET_LINKER_FILE_DIR:CppMicroServices> $<TARGET_LINKER_FILE:CppMicroServices>")
else()
  set(relay_pc_framework_cflags "-I\${includedir}/relay_cppms")
  set(relay_pc_framework_libs "-lrelay_cppms")
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/relay-us-container.pc CONTENT "prefix=\${pcfiledir}/${relay_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: relay-us-container
Description: Manages the bundles of a CppMicroServices 3 framework for a host application
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir} ${relay_pc_framework_cflags} -DBOOST_LOG_DYN_LINK -pthread
Libs: -L\${libdir} -Wl,-rpath,\${libdir} -lrelay_us_container -lrelay_host ${relay_pc_framework_libs} -lboost_log -lboost_thread -pthread
")
install(FILES ${PROJECT_BINARY_DIR}/relay-us-container.pc DESTINATION ${relay_pc_dir})
if(TARGET relay_console)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/relay-us-container-console.pc CONTENT "prefix=\${pcfiledir}/${relay_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: relay-us-container-console
Description: The web console of relay-us-container: page, JSON views, metrics, events and actions over HTTP
Version: ${PROJECT_VERSION}
Requires: relay-us-container = ${PROJECT_VERSION}
Libs: -L\${libdir} -lrelay_console
")
  install(FILES ${PROJECT_BINARY_DIR}/relay-us-container-console.pc DESTINATION ${relay_pc_dir})
endif()

# The JSON Schemas of the snapshot, the filter explanation, the example host's dry run and the watcher's events.
install(FILES ${PROJECT_SOURCE_DIR}/schema/snapshot.schema.json
              ${PROJECT_SOURCE_DIR}/schema/filter-explanation.schema.json
              ${PROJECT_SOURCE_DIR}/schema/dry-run.schema.json
              ${PROJECT_SOURCE_DIR}/schema/watch-event.schema.json
              ${PROJECT_SOURCE_DIR}/schema/shell-reply.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/relay-us-container/schema)
