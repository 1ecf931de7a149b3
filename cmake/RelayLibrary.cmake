# relay_add_library(<name> ALIAS <namespace::name> EXPORT_NAME <name> EXPORT_HEADER <path>
#                   EXPORT_MACRO <macro> INCLUDE_DESTINATION <dir> SOURCES <sources>...)
#
# Defines one of the project's shared libraries the same way for all of them: version and
# soversion, the name it is exported under, C++17 for it and its users, hidden symbols unless
# marked with <macro> from the generated header <path> (included as <path>, installed below
# <dir>), an install RPATH that finds its neighbours and the libraries it was linked with, and the
# project's warnings.
include(GenerateExportHeader)

function(relay_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ALIAS;EXPORT_NAME;EXPORT_HEADER;EXPORT_MACRO;INCLUDE_DESTINATION"
                        "SOURCES")
  foreach(required ALIAS EXPORT_NAME EXPORT_HEADER EXPORT_MACRO INCLUDE_DESTINATION SOURCES)
    if(NOT arg_${required})
      message(FATAL_ERROR "relay_add_library(${name}): ${required} is required")
    endif()
  endforeach()

  add_library(${name} SHARED ${arg_SOURCES})
  add_library(${arg_ALIAS} ALIAS ${name})
  if(APPLE)
    set(origin @loader_path)
  else()
    set(origin $ORIGIN)
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${arg_EXPORT_NAME}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH ${origin}
    INSTALL_RPATH_USE_LINK_PATH ON)
  target_compile_features(${name} PUBLIC cxx_std_17)

  set(generated ${PROJECT_BINARY_DIR}/generated/${name})
  generate_export_header(${name} EXPORT_MACRO_NAME ${arg_EXPORT_MACRO}
                         EXPORT_FILE_NAME ${generated}/${arg_EXPORT_HEADER})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${generated}>
                                            $<INSTALL_INTERFACE:${arg_INCLUDE_DESTINATION}>)
  get_filename_component(header_dir ${arg_EXPORT_HEADER} DIRECTORY)
  install(FILES ${generated}/${arg_EXPORT_HEADER} DESTINATION ${arg_INCLUDE_DESTINATION}/${header_dir})

  relay_target_warnings(${name})
endfunction()
