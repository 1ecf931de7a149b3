# relay_add_bundle(<name> MANIFEST <file> SOURCES <sources>... [OUTPUT_DIRECTORY <dir>]
#                  [BUNDLE_NAME <symbolic name>])
#
# Builds the bundle <name> as a shared library lib<name> whose activator is found under
# BUNDLE_NAME (US_BUNDLE_NAME, <name> unless given; both frameworks take it as the bundle's
# symbolic name and look the activator up by it) and whose manifest travels inside the library
# file. Two builds of one bundle are two targets of one BUNDLE_NAME. With the installed framework
# the manifest goes in through its own resource functions; with the in-tree one a trailer is
# appended to the linked file (see RelayEmbedManifest.cmake). The framework is the one that
# RELAY_FRAMEWORK_TARGET names, the installed CppMicroServices when RELAY_USING_SYSTEM_FRAMEWORK is
# set; the project and the installed package both set them before including this file.
set(RELAY_EMBED_MANIFEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RelayEmbedManifest.cmake)

function(relay_add_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;OUTPUT_DIRECTORY;BUNDLE_NAME" "SOURCES")
  if(NOT arg_MANIFEST OR NOT arg_SOURCES)
    message(FATAL_ERROR "relay_add_bundle(${name}): MANIFEST and SOURCES are required")
  endif()
  get_filename_component(manifest ${arg_MANIFEST} ABSOLUTE)
  if(NOT arg_BUNDLE_NAME)
    set(arg_BUNDLE_NAME ${name})
  endif()

  add_library(${name} SHARED ${arg_SOURCES})
  target_compile_definitions(${name} PRIVATE US_BUNDLE_NAME=${arg_BUNDLE_NAME})
  target_link_libraries(${name} PRIVATE ${RELAY_FRAMEWORK_TARGET})
  target_compile_features(${name} PRIVATE cxx_std_17)
  # Without a SONAME the loader tells copies of one bundle file apart by path.
  set_target_properties(${name} PROPERTIES NO_SONAME ON)
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()

  if(RELAY_USING_SYSTEM_FRAMEWORK)
    set(resource_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources)
    configure_file(${manifest} ${resource_dir}/manifest.json COPYONLY)
    usFunctionGenerateBundleInit(TARGET ${name} OUT init_source)
    usFunctionGetResourceSource(TARGET ${name} OUT resource_source)
    target_sources(${name} PRIVATE ${init_source} ${resource_source})
    usFunctionAddResources(TARGET ${name} BUNDLE_NAME ${arg_BUNDLE_NAME} WORKING_DIRECTORY ${resource_dir}
                           FILES manifest.json)
    usFunctionEmbedResources(TARGET ${name})
  else()
    # Every bundle keeps its own context for GetBundleContext(), as with the installed framework.
    set(init_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_init.cpp)
    file(GENERATE OUTPUT ${init_source}
         CONTENT "#include <cppmicroservices/BundleInitialization.h>\n\nCPPMICROSERVICES_INITIALIZE_BUNDLE\n")
    target_sources(${name} PRIVATE ${init_source})
    # Relinking rewrites the file, so a changed manifest must trigger a relink.
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${manifest})
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DMANIFEST=${manifest}
              -DBUNDLE_NAME=${arg_BUNDLE_NAME} -P ${RELAY_EMBED_MANIFEST_SCRIPT}
      VERBATIM)
  endif()
endfunction()
