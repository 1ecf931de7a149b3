# The ConfigurationAdmin bundle as the target ConfigurationAdmin: on an installed framework the
# component of its package; the in-tree framework defines its own.
if(RELAY_USING_SYSTEM_FRAMEWORK AND NOT TARGET ConfigurationAdmin)
  # Its dependency first, as the package needs.
  find_package(CppMicroServices 3 QUIET COMPONENTS usAsyncWorkService ConfigurationAdmin)
endif()
if(TARGET ConfigurationAdmin)
  message(STATUS "ConfigurationAdmin: configuration files are fed to it")
else()
  message(STATUS "ConfigurationAdmin: none in this framework, configuration files are not applied")
endif()
