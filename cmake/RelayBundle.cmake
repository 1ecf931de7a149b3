# relay_add_bundle(<name> MANIFEST <file> SOURCES <sources>... [OUTPUT_DIRECTORY <dir>]
#                  [BUNDLE_NAME <symbolic name>])
#   Makes the shared library target <name> (file lib<name>) from SOURCES and turns it into a bundle
#   as relay_target_bundle does.
#
# relay_target_bundle(<target> MANIFEST <file> [OUTPUT_DIRECTORY <dir>] [BUNDLE_NAME <symbolic name>])
#   Turns a shared (or module) library target the project already has into a bundle: its
#   activator is found under BUNDLE_NAME (US_BUNDLE_NAME, <target> unless given; both frameworks
#   take it as the bundle's symbolic name and look the activator up by it) and its manifest
#   travels inside the library file. OUTPUT_DIRECTORY sets where the library is built.
#
# Two builds of one bundle are two targets of one BUNDLE_NAME. With the installed framework the
# manifest goes in through its own resource functions; with the in-tree one a trailer is appended
# to the linked file (see RelayEmbedManifest.cmake). The framework is the one that
# RELAY_FRAMEWORK_TARGET names, the installed CppMicroServices when RELAY_USING_SYSTEM_FRAMEWORK is
# set; the project and the installed package both set them before including this file.
set(RELAY_EMBED_MANIFEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RelayEmbedManifest.cmake)

function(relay_target_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;OUTPUT_DIRECTORY;BUNDLE_NAME" "")
  if(NOT TARGET ${target})
    message(FATAL_ERROR "relay_target_bundle(${target}): no such target")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "SHARED_LIBRARY" AND NOT type STREQUAL "MODULE_LIBRARY")
    message(FATAL_ERROR "relay_target_bundle(${target}): a bundle is a shared or module library, not ${type}")
  endif()
  if(NOT arg_MANIFEST)
    message(FATAL_ERROR "relay_target_bundle(${target}): MANIFEST is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "relay_target_bundle(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(manifest ${arg_MANIFEST} ABSOLUTE)
  if(NOT arg_BUNDLE_NAME)
    set(arg_BUNDLE_NAME ${target})
  endif()

  target_compile_definitions(${target} PRIVATE US_BUNDLE_NAME=${arg_BUNDLE_NAME})
  target_link_libraries(${target} PRIVATE ${RELAY_FRAMEWORK_TARGET})
  target_compile_features(${target} PRIVATE cxx_std_17)
  # Without a SONAME the loader tells copies of one bundle file apart by path.
  set_target_properties(${target} PROPERTIES NO_SONAME ON)
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()

  if(RELAY_USING_SYSTEM_FRAMEWORK)
    set(resource_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    configure_file(${manifest} ${resource_dir}/manifest.json COPYONLY)
    usFunctionGenerateBundleInit(TARGET ${target} OUT init_source)
    usFunctionGetResourceSource(TARGET ${target} OUT resource_source)
    target_sources(${target} PRIVATE ${init_source} ${resource_source})
    usFunctionAddResources(TARGET ${target} BUNDLE_NAME ${arg_BUNDLE_NAME} WORKING_DIRECTORY ${resource_dir}
                           FILES manifest.json)
    usFunctionEmbedResources(TARGET ${target})
  else()
    # Every bundle keeps its own context for GetBundleContext(), as with the installed framework.
    set(init_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_init.cpp)
    file(GENERATE OUTPUT ${init_source}
         CONTENT "#include <cppmicroservices/BundleInitialization.h>\n\nCPPMICROSERVICES_INITIALIZE_BUNDLE\n")
    target_sources(${target} PRIVATE ${init_source})
    # Relinking rewrites the file, so a changed manifest must trigger a relink.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${manifest})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DMANIFEST=${manifest}
              -DBUNDLE_NAME=${arg_BUNDLE_NAME} -P ${RELAY_EMBED_MANIFEST_SCRIPT}
      VERBATIM)
  endif()
endfunction()

function(relay_add_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;OUTPUT_DIRECTORY;BUNDLE_NAME" "SOURCES")
  if(NOT arg_MANIFEST OR NOT arg_SOURCES)
    message(FATAL_ERROR "relay_add_bundle(${name}): MANIFEST and SOURCES are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "relay_add_bundle(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} SHARED ${arg_SOURCES})
  set(forwarded MANIFEST ${arg_MANIFEST})
  foreach(option IN ITEMS OUTPUT_DIRECTORY BUNDLE_NAME)
    if(arg_${option})
      list(APPEND forwarded ${option} ${arg_${option}})
    endif()
  endforeach()
  relay_target_bundle(${name} ${forwarded})
endfunction()
