# Picks the CppMicroServices 3 to build against and defines RELAY_FRAMEWORK_TARGET.
if(NOT RELAY_FRAMEWORK MATCHES "^(auto|system|bundled)$")
  message(FATAL_ERROR "RELAY_FRAMEWORK must be auto, system or bundled, not '${RELAY_FRAMEWORK}'")
endif()

set(RELAY_USING_SYSTEM_FRAMEWORK OFF)
if(NOT RELAY_FRAMEWORK STREQUAL "bundled")
  # Its compendium bundles become imported targets (ConfigurationAdmin, ...) only when asked for,
  # and Declarative Services only after what it needs.
  set(relay_framework_components COMPONENTS Framework OPTIONAL_COMPONENTS ServiceComponent usAsyncWorkService
                                 DeclarativeServices ConfigurationAdmin)
  if(RELAY_FRAMEWORK STREQUAL "system")
    find_package(CppMicroServices 3 REQUIRED ${relay_framework_components})
  else()
    find_package(CppMicroServices 3 QUIET ${relay_framework_components})
  endif()
  if(CppMicroServices_FOUND)
    set(RELAY_USING_SYSTEM_FRAMEWORK ON)
  endif()
endif()

# RELAY_FRAMEWORK_DESCRIPTION names it for people (the example host's --version).
if(RELAY_USING_SYSTEM_FRAMEWORK)
  set(RELAY_FRAMEWORK_TARGET CppMicroServices)
  set(RELAY_FRAMEWORK_DESCRIPTION "CppMicroServices ${CppMicroServices_VERSION}")
  message(STATUS "CppMicroServices: installed framework ${CppMicroServices_VERSION} (${CppMicroServices_DIR})")
else()
  add_subdirectory(${PROJECT_SOURCE_DIR}/framework ${PROJECT_BINARY_DIR}/framework)
  set(RELAY_FRAMEWORK_TARGET relay_cppms)
  set(RELAY_FRAMEWORK_DESCRIPTION "the in-tree framework")
  message(STATUS "CppMicroServices: in-tree framework (relay_cppms)")
endif()
