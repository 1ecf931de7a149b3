# Installs the build tree into a fresh prefix, builds the README's host sample against the
# installed package, and runs it over BUNDLE_DIR.
set(work ${TEST_WORK_DIR})
# The prefixes reach the consumer through the environment, where ":" separates them.
string(REPLACE "|" ":" prefix_path "${work}/prefix|${FRAMEWORK_PREFIX_PATH}")
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/consumer)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${work}/prefix)

file(READ ${README} readme)
string(FIND "${readme}" "```cpp\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "no C++ sample in ${README}")
endif()
math(EXPR begin "${begin} + 7")
string(SUBSTRING "${readme}" ${begin} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} sample)
file(WRITE ${work}/consumer/main.cpp "${sample}")
configure_file(${CONSUMER_DIR}/CMakeLists.txt ${work}/consumer/CMakeLists.txt COPYONLY)

run(${CMAKE_COMMAND} -E env CMAKE_PREFIX_PATH=${prefix_path}
    ${CMAKE_COMMAND} -S ${work}/consumer -B ${work}/build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${work}/build)
run(${work}/build/host ${BUNDLE_DIR})
if(NOT last_output MATCHES "Bundles:\n.*Manually loaded service types:\n.*Bundle services:\n")
  message(FATAL_ERROR "unexpected report:\n${last_output}")
endif()
message(STATUS "${last_output}")
file(REMOVE_RECURSE ${work})
