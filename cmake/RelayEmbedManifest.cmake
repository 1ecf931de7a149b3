# cmake -DLIBRARY=<file> -DMANIFEST=<manifest.json> -P RelayEmbedManifest.cmake
#
# Appends the manifest to a linked bundle library as a trailer that the in-tree framework reads
# without loading the library; loaders ignore bytes past the last segment. Layout, all text:
#   "\nRELAY-BUNDLE-MANIFEST-BEGIN\n" <manifest bytes> <length: 20 decimal digits>
#   "RELAY-BUNDLE-MANIFEST-END\n"
# where the length counts the manifest bytes.
if(NOT LIBRARY OR NOT MANIFEST)
  message(FATAL_ERROR "LIBRARY and MANIFEST must be given")
endif()
file(READ ${MANIFEST} content)
string(LENGTH "${content}" length)
set(digits "00000000000000000000${length}")
string(LENGTH "${digits}" digits_length)
math(EXPR start "${digits_length} - 20")
string(SUBSTRING "${digits}" ${start} 20 digits)
file(APPEND ${LIBRARY} "\nRELAY-BUNDLE-MANIFEST-BEGIN\n${content}${digits}RELAY-BUNDLE-MANIFEST-END\n")
