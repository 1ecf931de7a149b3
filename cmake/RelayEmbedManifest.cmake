# cmake -DLIBRARY=<file> -DMANIFEST=<manifest.json> [-DBUNDLE_NAME=<name>] -P RelayEmbedManifest.cmake
#
# Appends the manifest to a linked bundle library as a trailer that the in-tree framework reads
# without loading the library; loaders ignore bytes past the last segment. Each block is, all text:
#   "\nRELAY-BUNDLE-<KIND>-BEGIN\n" <bytes> <length: 20 decimal digits> "RELAY-BUNDLE-<KIND>-END\n"
# where the length counts the bytes. The file ends with the MANIFEST block; when BUNDLE_NAME is
# given a NAME block holding it (the US_BUNDLE_NAME the library was built with, which names the
# bundle and its activator as the installed framework's resource directory does) comes just before.
if(NOT LIBRARY OR NOT MANIFEST)
  message(FATAL_ERROR "LIBRARY and MANIFEST must be given")
endif()

function(relay_trailer_block kind content out)
  string(LENGTH "${content}" length)
  set(digits "00000000000000000000${length}")
  string(LENGTH "${digits}" digits_length)
  math(EXPR start "${digits_length} - 20")
  string(SUBSTRING "${digits}" ${start} 20 digits)
  set(${out} "\nRELAY-BUNDLE-${kind}-BEGIN\n${content}${digits}RELAY-BUNDLE-${kind}-END\n" PARENT_SCOPE)
endfunction()

file(READ ${MANIFEST} content)
set(trailer "")
if(BUNDLE_NAME)
  relay_trailer_block(NAME "${BUNDLE_NAME}" trailer)
endif()
relay_trailer_block(MANIFEST "${content}" manifest_block)
file(APPEND ${LIBRARY} "${trailer}${manifest_block}")
