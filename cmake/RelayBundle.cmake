# relay_add_bundle(<name> MANIFEST <file> SOURCES <sources>... [OUTPUT_DIRECTORY <dir>]
#                  [BUNDLE_NAME <symbolic name>] [RESOURCES <files>...])
#   Makes the shared library target <name> (file lib<name>) from SOURCES and turns it into a bundle
#   as relay_target_bundle does.
#
# relay_target_bundle(<target> MANIFEST <file> [OUTPUT_DIRECTORY <dir>] [BUNDLE_NAME <symbolic name>]
#                     [RESOURCES <files>...])
#   Turns a shared (or module) library target the project already has into a bundle: its
#   activator is found under BUNDLE_NAME (US_BUNDLE_NAME; both frameworks take it as the bundle's
#   symbolic name and look the activator up by it) and its manifest travels inside the library
#   file. BUNDLE_NAME must be a C identifier, as the activator's exported functions are named after
#   it; without it the target's name is taken, with every other character made '_'. The manifest's
#   "bundle.symbolic_name" should say the same: configuring warns when it does not (unless
#   RELAY_BUNDLE_QUIET_NAME_CHECK is set, as for bundles odd on purpose). The manifest
#   is checked as JSON when the bundle is built. OUTPUT_DIRECTORY sets where the library is built.
#   RESOURCES are files the bundle carries, which its code reads at run time with
#   Bundle::GetResource(path) and BundleResourceStream; a file below RESOURCE_DIRECTORY (default:
#   the current source directory) goes by its path relative to it ("data/greeting.txt"), any other
#   by its file name.
#   EMBEDDING APPENDED (installed framework only) appends the archive to the file as the
#   framework's resource functions do by default, in place of linking it in (LINKED, the default):
#   such a file loses its manifest to `strip`.
#
# relay_add_ds_bundle(<name> MANIFEST <file> SOURCES <sources>... COMPONENT_HEADERS <headers>...
#                     [other arguments of relay_add_bundle])
#   A Declarative Services bundle (installed framework with DeclarativeServices only): the
#   manifest's "scr" section describes its components, SCRCodeGen3 makes their glue source, which
#   includes COMPONENT_HEADERS (the headers declaring the implementation classes), and the bundle
#   links usServiceComponent. RELAY_DS_FOUND says whether the framework brings what it needs.
#
# Two builds of one bundle are two targets of one BUNDLE_NAME. The manifest goes into a section of
# the library that `strip` keeps: with the installed framework through its own resource functions
# in their LINK mode, with the in-tree one as RelayEmbedManifest.cmake writes it. The framework is
# the one that RELAY_FRAMEWORK_TARGET names, the installed CppMicroServices when
# RELAY_USING_SYSTEM_FRAMEWORK is set; the project and the installed package both set them before
# including this file.
set(RELAY_EMBED_MANIFEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RelayEmbedManifest.cmake)

# Warns when the manifest's "bundle.symbolic_name" is not the bundle's name. A manifest that is
# no JSON is left to the build's check.
function(relay_check_symbolic_name target manifest bundle_name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  if(RELAY_BUNDLE_QUIET_NAME_CHECK)
    return()
  endif()
  file(READ ${manifest} content)
  string(JSON symbolic_name ERROR_VARIABLE error GET "${content}" "bundle.symbolic_name")
  if(error AND NOT error MATCHES "not found")
    return()
  endif()
  if(error)
    message(WARNING "relay_target_bundle(${target}): ${manifest} has no \"bundle.symbolic_name\"; "
      "both frameworks require it. Set it to \"${bundle_name}\", the bundle's name.")
  elseif(NOT symbolic_name STREQUAL bundle_name)
    message(WARNING "relay_target_bundle(${target}): ${manifest} says \"bundle.symbolic_name\": "
      "\"${symbolic_name}\", but the bundle's name (BUNDLE_NAME, which the frameworks report as its "
      "symbolic name and find its activator by) is \"${bundle_name}\". Make them the same.")
  endif()
endfunction()

function(relay_target_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;OUTPUT_DIRECTORY;BUNDLE_NAME;RESOURCE_DIRECTORY;EMBEDDING" "RESOURCES")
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
  if(NOT arg_EMBEDDING)
    set(arg_EMBEDDING LINKED)
  endif()
  if(NOT arg_EMBEDDING MATCHES "^(LINKED|APPENDED)$")
    message(FATAL_ERROR "relay_target_bundle(${target}): EMBEDDING is LINKED or APPENDED, not '${arg_EMBEDDING}'")
  endif()
  if(arg_EMBEDDING STREQUAL "APPENDED" AND NOT RELAY_USING_SYSTEM_FRAMEWORK)
    message(FATAL_ERROR "relay_target_bundle(${target}): EMBEDDING APPENDED needs the installed framework; "
      "the in-tree one reads the manifest from its own section")
  endif()
  get_filename_component(manifest ${arg_MANIFEST} ABSOLUTE)
  if(NOT EXISTS ${manifest})
    message(FATAL_ERROR "relay_target_bundle(${target}): no manifest at ${manifest}")
  endif()
  if(arg_BUNDLE_NAME)
    if(NOT arg_BUNDLE_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "relay_target_bundle(${target}): BUNDLE_NAME '${arg_BUNDLE_NAME}' is not a C "
        "identifier; a bundle name is made of letters, digits and '_' and does not begin with a digit")
    endif()
  else()
    string(MAKE_C_IDENTIFIER "${target}" arg_BUNDLE_NAME)
  endif()
  relay_check_symbolic_name(${target} ${manifest} ${arg_BUNDLE_NAME})
  set(resource_names "")
  set(resource_files "")
  get_filename_component(resource_base "${arg_RESOURCE_DIRECTORY}" ABSOLUTE)
  foreach(resource IN LISTS arg_RESOURCES)
    get_filename_component(file ${resource} ABSOLUTE)
    if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
      message(FATAL_ERROR "relay_target_bundle(${target}): no resource file at ${file}")
    endif()
    file(RELATIVE_PATH name ${resource_base} ${file})
    if(name MATCHES "^\\.\\./")
      get_filename_component(name ${file} NAME)
    endif()
    if(name MATCHES "\n" OR name IN_LIST resource_names OR name STREQUAL "manifest.json")
      message(FATAL_ERROR "relay_target_bundle(${target}): the resource name '${name}' is taken or not allowed")
    endif()
    list(APPEND resource_names ${name})
    list(APPEND resource_files ${file})
  endforeach()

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
    foreach(name file IN ZIP_LISTS resource_names resource_files)
      configure_file(${file} ${resource_dir}/${name} COPYONLY)
    endforeach()
    # The framework's resource compiler checks the manifest too, with a terser message.
    set(checked ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest_checked.json)
    add_custom_command(OUTPUT ${checked}
      COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${checked} -DCHECK_ONLY=ON
              -P ${RELAY_EMBED_MANIFEST_SCRIPT}
      DEPENDS ${manifest} ${RELAY_EMBED_MANIFEST_SCRIPT}
      COMMENT "Checking the manifest of bundle ${target}"
      VERBATIM)
    usFunctionGenerateBundleInit(TARGET ${target} OUT init_source)
    if(arg_EMBEDDING STREQUAL "APPENDED")
      set(mode APPEND)
    else()
      set(mode LINK)
    endif()
    usFunctionGetResourceSource(TARGET ${target} OUT resource_source ${mode})
    target_sources(${target} PRIVATE ${init_source} ${resource_source} ${checked})
    usFunctionAddResources(TARGET ${target} BUNDLE_NAME ${arg_BUNDLE_NAME} WORKING_DIRECTORY ${resource_dir}
                           FILES manifest.json ${resource_names})
    # Linked in, the archive lies in a section that stripping keeps; appended, strip drops it.
    usFunctionEmbedResources(TARGET ${target} ${mode})
  else()
    # Every bundle keeps its own context for GetBundleContext(), as with the installed framework.
    set(init_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_init.cpp)
    file(GENERATE OUTPUT ${init_source}
         CONTENT "#include <cppmicroservices/BundleInitialization.h>\n\nCPPMICROSERVICES_INITIALIZE_BUNDLE\n")
    set(manifest_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.cpp)
    set(resource_arguments "")
    foreach(name file IN ZIP_LISTS resource_names resource_files)
      string(APPEND resource_arguments "${name}|${file}|")
    endforeach()
    add_custom_command(OUTPUT ${manifest_source}
      COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${manifest_source}
              -DBUNDLE_NAME=${arg_BUNDLE_NAME} "-DRESOURCES=${resource_arguments}" -P ${RELAY_EMBED_MANIFEST_SCRIPT}
      DEPENDS ${manifest} ${resource_files} ${RELAY_EMBED_MANIFEST_SCRIPT}
      COMMENT "Checking and embedding the manifest of bundle ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${init_source} ${manifest_source})
  endif()
endfunction()

function(relay_add_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;OUTPUT_DIRECTORY;BUNDLE_NAME;RESOURCE_DIRECTORY;EMBEDDING" "SOURCES;RESOURCES")
  if(NOT arg_MANIFEST OR NOT arg_SOURCES)
    message(FATAL_ERROR "relay_add_bundle(${name}): MANIFEST and SOURCES are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "relay_add_bundle(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} SHARED ${arg_SOURCES})
  set(forwarded MANIFEST ${arg_MANIFEST})
  foreach(option IN ITEMS OUTPUT_DIRECTORY BUNDLE_NAME RESOURCE_DIRECTORY RESOURCES EMBEDDING)
    if(arg_${option})
      list(APPEND forwarded ${option} ${arg_${option}})
    endif()
  endforeach()
  relay_target_bundle(${name} ${forwarded})
endfunction()

# Declarative Services come with the installed framework's compendium, asked for as components
# (the service component library and the async work service before DS, as its package needs).
set(RELAY_DS_FOUND OFF)
if(RELAY_USING_SYSTEM_FRAMEWORK)
  if(NOT TARGET DeclarativeServices)
    find_package(CppMicroServices 3 QUIET
                 COMPONENTS Framework ServiceComponent usAsyncWorkService DeclarativeServices ConfigurationAdmin)
  endif()
  if(TARGET DeclarativeServices AND TARGET SCRCodeGen AND TARGET usServiceComponent)
    set(RELAY_DS_FOUND ON)
  endif()
endif()

function(relay_add_ds_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;OUTPUT_DIRECTORY;BUNDLE_NAME;RESOURCE_DIRECTORY;EMBEDDING"
                        "SOURCES;COMPONENT_HEADERS;RESOURCES")
  if(NOT RELAY_DS_FOUND)
    message(FATAL_ERROR "relay_add_ds_bundle(${name}): needs the installed CppMicroServices with "
      "DeclarativeServices and SCRCodeGen3 (RELAY_DS_FOUND is off)")
  endif()
  if(NOT arg_MANIFEST OR NOT arg_SOURCES OR NOT arg_COMPONENT_HEADERS)
    message(FATAL_ERROR "relay_add_ds_bundle(${name}): MANIFEST, SOURCES and COMPONENT_HEADERS are required")
  endif()
  get_filename_component(manifest ${arg_MANIFEST} ABSOLUTE)
  set(headers "")
  foreach(header IN LISTS arg_COMPONENT_HEADERS)
    get_filename_component(header ${header} ABSOLUTE)
    list(APPEND headers ${header})
  endforeach()
  set(glue ${CMAKE_CURRENT_BINARY_DIR}/${name}_components.cpp)
  add_custom_command(OUTPUT ${glue}
    COMMAND SCRCodeGen --manifest ${manifest} --out-file ${glue} --include-headers ${headers}
    DEPENDS ${manifest} ${headers}
    COMMENT "Generating the component glue of bundle ${name}"
    VERBATIM)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "relay_add_ds_bundle(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(forwarded "")
  foreach(option IN ITEMS OUTPUT_DIRECTORY BUNDLE_NAME RESOURCE_DIRECTORY RESOURCES EMBEDDING)
    if(arg_${option})
      list(APPEND forwarded ${option} ${arg_${option}})
    endif()
  endforeach()
  relay_add_bundle(${name} MANIFEST ${manifest} SOURCES ${arg_SOURCES} ${glue} ${forwarded})
  target_link_libraries(${name} PRIVATE usServiceComponent)
endfunction()
