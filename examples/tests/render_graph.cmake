# Runs PROGRAM with ARGS (a |-list) and pipes its output through DOT (-Tsvg): both must succeed
# and the picture must hold one node per bundle named in NAMES (a |-list).
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${ARGS} COMMAND ${DOT} -Tsvg RESULTS_VARIABLE statuses OUTPUT_VARIABLE svg
                ERROR_VARIABLE err)
if(NOT statuses STREQUAL "0;0")
  message(FATAL_ERROR "exit statuses ${statuses}\n${err}")
endif()
if(NOT svg MATCHES "^<\\?xml.*<svg")
  message(FATAL_ERROR "no SVG:\n${svg}")
endif()
string(REPLACE "|" ";" NAMES "${NAMES}")
foreach(name IN LISTS NAMES)
  if(NOT svg MATCHES ">${name}[^<]*</text>")
    message(FATAL_ERROR "no node for ${name}:\n${svg}")
  endif()
endforeach()
