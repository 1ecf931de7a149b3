# cmake -DMANIFEST=<manifest.json> -DOUTPUT=<source.cpp> [-DBUNDLE_NAME=<name>]
#       [-DRESOURCES=<name>|<file>|...] -P RelayEmbedManifest.cmake
#
# Checks that the manifest is valid JSON, then writes a C++ source that puts it into the ELF
# section "relay_bundle" (no ".rel" prefix, which assemblers take for relocations) of the bundle library, where the in-tree framework reads it without
# loading the library. A section that the program's data lies in survives `strip` (and Debian's
# dh_strip), which drops whatever is appended past the file's sections. The section holds blocks,
# each, all text:
#   "\nRELAY-BUNDLE-<KIND>-BEGIN\n" <bytes> <length: 20 decimal digits> "RELAY-BUNDLE-<KIND>-END\n"
# where the length counts the bytes. The MANIFEST block comes last; when BUNDLE_NAME is given a NAME
# block holding it (the US_BUNDLE_NAME the library was built with, which names the bundle and its
# activator as the installed framework's resource directory does) comes just before, and before
# it one RESOURCE block per resource, holding its name, a line break and the file's bytes. The in-tree
# framework also reads the same blocks as a trailer at the very end of a file.
# With -DCHECK_ONLY=ON the manifest is only checked, and copied to OUTPUT.
if(NOT MANIFEST OR NOT OUTPUT)
  message(FATAL_ERROR "MANIFEST and OUTPUT must be given")
endif()

file(READ ${MANIFEST} content)
# Valid JSON that is no object is left to the framework, which refuses it at install time as
# the installed framework does.
string(JSON type ERROR_VARIABLE error TYPE "${content}")
if(error)
  message(FATAL_ERROR "${MANIFEST} is not valid JSON: ${error}")
endif()
# CMake's parser lets through what the frameworks' parsers refuse: commas before a closing
# bracket, comments, and text after the value. Strings are blanked first, as they may hold any.
string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" bare "${content}")
string(STRIP "${bare}" bare)
if(bare MATCHES ",[ \t\r\n]*[]}]")
  message(FATAL_ERROR "${MANIFEST} is not valid JSON: a comma before a closing bracket")
elseif(bare MATCHES "/[*/]")
  message(FATAL_ERROR "${MANIFEST} is not valid JSON: JSON has no comments")
elseif((bare MATCHES "^{" AND NOT bare MATCHES "}$") OR (bare MATCHES "^\\[" AND NOT bare MATCHES "]$"))
  message(FATAL_ERROR "${MANIFEST} is not valid JSON: text after the end of the value")
endif()
if(CHECK_ONLY)
  configure_file(${MANIFEST} ${OUTPUT} COPYONLY)
  return()
endif()

function(relay_trailer_block kind content out)
  string(LENGTH "${content}" length)
  set(digits "00000000000000000000${length}")
  string(LENGTH "${digits}" digits_length)
  math(EXPR start "${digits_length} - 20")
  string(SUBSTRING "${digits}" ${start} 20 digits)
  set(${out} "\nRELAY-BUNDLE-${kind}-BEGIN\n${content}${digits}RELAY-BUNDLE-${kind}-END\n" PARENT_SCOPE)
endfunction()

# Resources may hold any bytes, so they go through hexadecimal text only.
function(relay_hex_length_digits length out)
  set(digits "00000000000000000000${length}")
  string(LENGTH "${digits}" digits_length)
  math(EXPR start "${digits_length} - 20")
  string(SUBSTRING "${digits}" ${start} 20 digits)
  set(${out} ${digits} PARENT_SCOPE)
endfunction()
set(hex "")
string(REPLACE "|" ";" resources "${RESOURCES}")
list(LENGTH resources count)
if(count GREATER 1)
  math(EXPR last "${count} - 2")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR file_index "${index} + 1")
    list(GET resources ${index} name)
    list(GET resources ${file_index} file)
    file(READ ${file} bytes_hex HEX)
    file(SIZE ${file} size)
    string(LENGTH "${name}\n" name_length)
    math(EXPR length "${name_length} + ${size}")
    relay_hex_length_digits(${length} digits)
    string(HEX "\nRELAY-BUNDLE-RESOURCE-BEGIN\n${name}\n" head_hex)
    string(HEX "${digits}RELAY-BUNDLE-RESOURCE-END\n" tail_hex)
    string(APPEND hex "${head_hex}${bytes_hex}${tail_hex}")
  endforeach()
endif()
set(blocks "")
if(BUNDLE_NAME)
  relay_trailer_block(NAME "${BUNDLE_NAME}" blocks)
endif()
relay_trailer_block(MANIFEST "${content}" manifest_block)
string(HEX "${blocks}${manifest_block}" blocks_hex)
string(APPEND hex "${blocks_hex}")
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp "// Generated from ${MANIFEST} by RelayEmbedManifest.cmake.
__attribute__((used, section(\"relay_bundle\"))) static const unsigned char relay_bundle_manifest[] = {
    ${bytes}};
")
# Unchanged text keeps the old file, so that nothing is rebuilt for it.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
