# The project's warnings for its own targets; third-party headers come in as SYSTEM. They become
# errors with RELAY_WERROR, which scripts/test sets and a consumer's build leaves off, so that a
# newer compiler's new warnings do not break it.
option(RELAY_WERROR "Treat warnings in the project's targets as errors" OFF)

function(relay_target_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                             $<$<BOOL:${RELAY_WERROR}>:-Werror>)
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${RELAY_WERROR}>:/WX>)
  endif()
endfunction()
