# Installs the build tree into a fresh prefix and builds, outside the tree, the README's consumer
# project (its CMakeLists.txt and host sample) with the bundle in consumer/: only the prefix on
# the search path, no C++ standard of its own. Then runs the host over the bundle it built, with
# nothing set at run time, and checks that the container started the bundle and held only the
# service whose startup-load filters pass the host's table.
set(work ${TEST_WORK_DIR})
unset(ENV{LD_LIBRARY_PATH})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# The first block of `language` in the README that begins with `start`.
function(readme_block out language start)
  file(READ ${README} readme)
  string(FIND "${readme}" "```${language}\n${start}" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "no ${language} block beginning with '${start}' in ${README}")
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR begin "${begin} + ${fence}")
  string(SUBSTRING "${readme}" ${begin} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${work}/prefix)
# Each installed library finds what it links with through its own RPATH.
file(GLOB installed_libraries ${work}/prefix/lib*/*${CMAKE_SHARED_LIBRARY_SUFFIX}.*.*.*)
if(NOT installed_libraries)
  message(FATAL_ERROR "no libraries installed under ${work}/prefix")
endif()
file(GET_RUNTIME_DEPENDENCIES LIBRARIES ${installed_libraries}
     RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
  message(FATAL_ERROR "installed libraries do not find ${unresolved} by themselves")
endif()

file(COPY ${CONSUMER_DIR}/ DESTINATION ${work}/consumer)
readme_block(host_sample cpp "#include")
file(WRITE ${work}/consumer/main.cpp "${host_sample}")
readme_block(project_sample cmake "cmake_minimum_required")
if(project_sample MATCHES "CMAKE_CXX_STANDARD")
  message(FATAL_ERROR "the consumer project must not need a C++ standard of its own:\n${project_sample}")
endif()
file(WRITE ${work}/consumer/CMakeLists.txt "${project_sample}")

# -std=c++14 stands for a compiler whose default is older than C++17: the exported targets must
# ask for C++17 themselves.
set(clean_env ${CMAKE_COMMAND} -E env --unset=CPATH --unset=LIBRARY_PATH)
run(${clean_env} CMAKE_PREFIX_PATH=${work}/prefix
    ${CMAKE_COMMAND} -S ${work}/consumer -B ${work}/build -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=-std=c++14 ${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${work}/build)
run(${clean_env} ${work}/build/host ${work}/build/bundles)

if(NOT last_output MATCHES "Bundles:\n    hello, [0-9]+, ACTIVE\n")
  message(FATAL_ERROR "the consumer's bundle was not started:\n${last_output}")
endif()
if(NOT last_output MATCHES "Manually loaded service types:\n    \\[hello::ILinuxGreeting\\]\nBundle services:\n")
  message(FATAL_ERROR "the container should hold the Linux greeting only:\n${last_output}")
endif()
message(STATUS "${last_output}")
file(REMOVE_RECURSE ${work})
