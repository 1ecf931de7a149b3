# Installs the build tree into a fresh prefix and builds, outside the tree, the README's consumer
# project from the README alone: its CMakeLists.txt, the host sample, the bundle's manifest and
# sources, and every other C++ snippet of the README (each begins with a comment naming its file),
# with only the prefix on the search path and no C++ standard of its own. Then runs the host over
# the bundle it built, with nothing set at run time, and checks that the container started the
# bundle and held only the service whose startup-load filters pass the host's table; and again
# with the bundle made by the README's form for an existing target.
cmake_minimum_required(VERSION 3.25)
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
  set(last_error "${err}" PARENT_SCOPE)
endfunction()

# The README's host prints its report and nothing else: no records of Boost's default sink first,
# nothing on standard error.
function(check_host_output what)
  if(NOT last_output MATCHES "^Bundles:\n    hello, [0-9]+, ACTIVE\n")
    message(FATAL_ERROR "${what}: the report does not begin as the README says:\n${last_output}")
  endif()
  if(NOT last_output MATCHES "Manually loaded service types:\n    \\[hello::ILinuxGreeting\\]\nBundle services:\n")
    message(FATAL_ERROR "${what}: the container should hold the Linux greeting only:\n${last_output}")
  endif()
  if(NOT last_error STREQUAL "")
    message(FATAL_ERROR "${what}: the host wrote on standard error:\n${last_error}")
  endif()
endfunction()

# The snippets may lie in the README or in any file of docs/ it links.
file(READ ${README} readme)
file(GLOB doc_files ${DOCS_DIR}/*.md)
list(SORT doc_files)
foreach(doc IN LISTS doc_files)
  file(READ ${doc} doc_text)
  string(APPEND readme "\n${doc_text}")
endforeach()

# The first block of `language` in the README that begins with `start`.
function(readme_block out language start)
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

# Writes each C++ block of the README to the file its first line names ("// hello/activator.cpp")
# under `dir`, and sets `out` to the sources that are neither the host nor the bundle.
function(write_readme_cpp_blocks out dir)
  set(rest "${readme}")
  set(snippets "")
  while(TRUE)
    string(FIND "${rest}" "```cpp\n" begin)
    if(begin EQUAL -1)
      break()
    endif()
    math(EXPR begin "${begin} + 7")
    string(SUBSTRING "${rest}" ${begin} -1 rest)
    string(FIND "${rest}" "```" end)
    string(SUBSTRING "${rest}" 0 ${end} block)
    string(SUBSTRING "${rest}" ${end} -1 rest)
    if(NOT block MATCHES "^// ([A-Za-z0-9_/]+\\.(cpp|h))\n")
      string(SUBSTRING "${block}" 0 80 opening)
      message(FATAL_ERROR "a C++ block of the README does not begin with the comment naming its file:\n${opening}")
    endif()
    set(file ${CMAKE_MATCH_1})
    if(EXISTS ${dir}/${file})
      message(FATAL_ERROR "two C++ blocks of the README name ${file}")
    endif()
    file(WRITE ${dir}/${file} "${block}")
    if(file MATCHES "\\.cpp$" AND NOT file STREQUAL "main.cpp" AND NOT file MATCHES "^hello/")
      list(APPEND snippets ${file})
    endif()
  endwhile()
  set(${out} ${snippets} PARENT_SCOPE)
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

foreach(schema IN ITEMS snapshot filter-explanation dry-run watch-event)
  if(NOT EXISTS ${work}/prefix/share/relay-us-container/schema/${schema}.schema.json)
    message(FATAL_ERROR "the JSON Schema ${schema}.schema.json was not installed")
  endif()
endforeach()

file(MAKE_DIRECTORY ${work}/consumer)
write_readme_cpp_blocks(snippets ${work}/consumer)
foreach(file IN ITEMS main.cpp hello/activator.cpp hello/greeting.h)
  if(NOT EXISTS ${work}/consumer/${file})
    message(FATAL_ERROR "the README shows no ${file}")
  endif()
endforeach()
if(NOT snippets)
  message(FATAL_ERROR "no C++ snippets found beside the consumer's sources")
endif()
# Without the console the package has no console component, and its snippets are left out.
if(CONSOLE)
  set(console_package "\nfind_package(RelayUsContainer REQUIRED COMPONENTS console)")
  set(console_target " relay::console")
else()
  foreach(snippet IN LISTS snippets)
    file(READ ${work}/consumer/${snippet} text)
    if(text MATCHES "relay/us_container/Console.h")
      list(REMOVE_ITEM snippets ${snippet})
    endif()
  endforeach()
  file(GLOB console_pc ${work}/prefix/lib*/pkgconfig/relay-us-container-console.pc
       ${work}/prefix/lib*/cmake/RelayUsContainer/RelayUsContainerConsoleTargets.cmake)
  if(console_pc)
    message(FATAL_ERROR "a package built without the console installed ${console_pc}")
  endif()
endif()
readme_block(manifest json "{\n  \"bundle.symbolic_name\": \"hello\"")
file(WRITE ${work}/consumer/hello/manifest.json "${manifest}")
readme_block(project_sample cmake "cmake_minimum_required")
if(project_sample MATCHES "CMAKE_CXX_STANDARD")
  message(FATAL_ERROR "the consumer project must not need a C++ standard of its own:\n${project_sample}")
endif()
# The snippets are compiled, not run: they need the package's headers and targets only.
set(snippet_target "${console_package}\nadd_library(readme_snippets OBJECT ${snippets})
target_link_libraries(readme_snippets PRIVATE relay::us_container relay::host${console_target})\n")
file(WRITE ${work}/consumer/CMakeLists.txt "${project_sample}${snippet_target}")

# -std=c++14 stands for a compiler whose default is older than C++17: the exported targets must
# ask for C++17 themselves.
set(clean_env ${CMAKE_COMMAND} -E env --unset=CPATH --unset=LIBRARY_PATH)
function(build_and_run_consumer)
  run(${clean_env} CMAKE_PREFIX_PATH=${work}/prefix
      ${CMAKE_COMMAND} -S ${work}/consumer -B ${work}/build -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=-std=c++14 ${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
      "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${work}/build)
  run(${clean_env} ${work}/build/host ${work}/build/bundles)
  check_host_output("the consumer's host in its build tree")
  message(STATUS "${last_output}")
endfunction()
build_and_run_consumer()

# Installed and stripped as the README says: the host finds its libraries through the run path it
# was given, and the stripped bundle keeps its manifest.
readme_block(install_sample cmake "set_target_properties(host hello PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)")
file(APPEND ${work}/consumer/CMakeLists.txt "${install_sample}")
run(${CMAKE_COMMAND} -S ${work}/consumer -B ${work}/build)
run(${CMAKE_COMMAND} --build ${work}/build)
run(${CMAKE_COMMAND} --install ${work}/build --strip --prefix ${work}/installed)
set(installed_bundle ${work}/installed/lib/hello_host/bundles/libhello${CMAKE_SHARED_LIBRARY_SUFFIX})
run(readelf -S ${installed_bundle})
if(last_output MATCHES "\\.symtab")
  message(FATAL_ERROR "the installed bundle was not stripped:\n${last_output}")
endif()
run(${clean_env} ${work}/installed/bin/host ${work}/installed/lib/hello_host/bundles)
check_host_output("the consumer's host installed with --strip")

# The same bundle made from a target of the project's own.
readme_block(target_form cmake "add_library(hello SHARED")
string(REGEX REPLACE "relay_add_bundle\\(hello [^)]*\\)\n" "${target_form}" variant "${project_sample}")
if(variant STREQUAL project_sample OR NOT variant MATCHES "relay_target_bundle\\(hello ")
  message(FATAL_ERROR "the form for an existing target did not replace relay_add_bundle:\n${variant}")
endif()
file(REMOVE_RECURSE ${work}/build/bundles)
file(WRITE ${work}/consumer/CMakeLists.txt "${variant}${snippet_target}")
build_and_run_consumer()

# The bundle functions' checks, on a project of their own: a target name that is no C identifier
# makes a bundle of the derived name, an explicit BUNDLE_NAME that is none fails at configure, a
# differing symbolic name warns, and an invalid manifest fails the build naming the file.
set(checks ${work}/checks)
file(WRITE ${checks}/activator.cpp "#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
class A : public cppmicroservices::BundleActivator {
  void Start(cppmicroservices::BundleContext) override {}
  void Stop(cppmicroservices::BundleContext) override {}
};
CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(A)
")
file(WRITE ${checks}/good.json "{ \"bundle.symbolic_name\": \"my_bundle\", \"bundle.activator\": true }")
file(WRITE ${checks}/other.json "{ \"bundle.symbolic_name\": \"other\", \"bundle.activator\": true }")
file(WRITE ${checks}/bad.json "{ \"bundle.symbolic_name\": \"bad\", \"bundle.activator\": true, }")
function(check_project name body)
  file(WRITE ${checks}/${name}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(${name} LANGUAGES CXX)
find_package(RelayUsContainer 1 REQUIRED)
${body}
")
  execute_process(COMMAND ${clean_env} CMAKE_PREFIX_PATH=${work}/prefix ${CMAKE_COMMAND} -S ${checks}/${name}
                          -B ${checks}/${name}/build -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                          "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(configured ${status} PARENT_SCOPE)
  set(configure_text "${out}${err}" PARENT_SCOPE)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${checks}/${name}/build
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  set(built ${status} PARENT_SCOPE)
  set(build_text "${out}${err}" PARENT_SCOPE)
endfunction()
# The package names the ConfigurationAdmin bundle's file, and a bundle of its interface builds.
file(WRITE ${checks}/cm.cpp "#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/cm/ConfigurationAdmin.hpp>
#include <cppmicroservices/cm/ManagedService.hpp>
#include <memory>
#include <string>
struct S : cppmicroservices::service::cm::ManagedService {
  void Updated(const cppmicroservices::AnyMap&) override {}
};
class A : public cppmicroservices::BundleActivator {
  void Start(cppmicroservices::BundleContext c) override {
    c.RegisterService<cppmicroservices::service::cm::ManagedService>(std::make_shared<S>(),
                                                                     {{\"service.pid\", std::string(\"p\")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};
CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(A)
")
file(WRITE ${checks}/cm.json "{ \"bundle.symbolic_name\": \"cm_user\", \"bundle.activator\": true }")
check_project(cm "relay_add_bundle(cm_user MANIFEST ${checks}/cm.json SOURCES ${checks}/cm.cpp)
file(GENERATE OUTPUT ${checks}/cm/bundle.txt CONTENT \"$<TARGET_FILE:ConfigurationAdmin>\")")
if(NOT built EQUAL 0)
  message(FATAL_ERROR "a bundle of the ConfigurationAdmin interface should build:\n${configure_text}\n${build_text}")
endif()
file(READ ${checks}/cm/bundle.txt cm_bundle)
if(NOT EXISTS "${cm_bundle}")
  message(FATAL_ERROR "the package's ConfigurationAdmin target names no file: '${cm_bundle}'")
endif()
check_project(derived "relay_add_bundle(my-bundle MANIFEST ${checks}/good.json SOURCES ${checks}/activator.cpp)")
if(NOT built EQUAL 0 OR configure_text MATCHES "Warning")
  message(FATAL_ERROR "a bundle target named my-bundle should build as my_bundle, quietly:\n${configure_text}\n${build_text}")
endif()
check_project(badname "relay_add_bundle(b MANIFEST ${checks}/good.json SOURCES ${checks}/activator.cpp BUNDLE_NAME my-bundle)")
if(configured EQUAL 0 OR NOT configure_text MATCHES "is[ \n]+not[ \n]+a[ \n]+C[ \n]+identifier")
  message(FATAL_ERROR "BUNDLE_NAME my-bundle should fail at configure, naming the allowed names:\n${configure_text}")
endif()
check_project(mismatch "relay_add_bundle(my_bundle MANIFEST ${checks}/other.json SOURCES ${checks}/activator.cpp)")
if(NOT configured EQUAL 0 OR NOT configure_text MATCHES "\"other\",[ \n]+but[ \n]+the[ \n]+bundle's[ \n]+name")
  message(FATAL_ERROR "a differing bundle.symbolic_name should warn at configure:\n${configure_text}")
endif()
check_project(invalid "relay_add_bundle(bad MANIFEST ${checks}/bad.json SOURCES ${checks}/activator.cpp)")
if(built EQUAL 0 OR NOT build_text MATCHES "bad.json[ \n]+is[ \n]+not[ \n]+valid[ \n]+JSON")
  message(FATAL_ERROR "an invalid manifest should fail the build, naming the file:\n${build_text}")
endif()

# A build without CMake: the README's host and a version check, compiled with the flags of the
# installed pkg-config file alone, the host run over the bundle built above.
file(GLOB pc_file ${work}/prefix/lib*/pkgconfig/relay-us-container.pc ${work}/prefix/lib/*/pkgconfig/relay-us-container.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no pkg-config file installed under ${work}/prefix")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(pkg_config ${clean_env} PKG_CONFIG_PATH=${pc_dir} pkg-config)
run(${pkg_config} --cflags --libs relay-us-container)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS}")
run(${pkg_config} --modversion relay-us-container)
string(STRIP "${last_output}" pc_version)
file(WRITE ${work}/pc/version.cpp "#include <relay/us_container/version.h>
#include <chrono>
#include <iostream>
#include <string>
int main() {
  const auto loaded = relay::us_container::libraryVersion();
  std::cout << loaded.major << '.' << loaded.minor << '.' << loaded.patch << ' '
            << RELAY_US_CONTAINER_VERSION_STRING << ' ' << relay::us_container::libraryVersionString() << '\\n';
}
")
foreach(program IN ITEMS version host)
  if(program STREQUAL "host")
    set(source ${work}/consumer/main.cpp)
  else()
    set(source ${work}/pc/version.cpp)
  endif()
  run(${clean_env} ${CXX_COMPILER} -std=c++17 ${extra_flags} ${source} -o ${work}/pc/${program} ${pc_flags})
endforeach()
run(${clean_env} ${work}/pc/version)
if(NOT last_output STREQUAL "${pc_version} ${pc_version} ${pc_version}\n")
  message(FATAL_ERROR "pkg-config says ${pc_version}; the program built with it says: ${last_output}")
endif()
run(${clean_env} ${work}/pc/host ${work}/build/bundles)
check_host_output("the host built with pkg-config")

# The console's own module: a host that serves, built with its flags alone.
if(CONSOLE)
  run(${pkg_config} --cflags --libs relay-us-container-console)
  string(STRIP "${last_output}" console_flags)
  separate_arguments(console_flags UNIX_COMMAND "${console_flags}")
  if(NOT "-lrelay_console" IN_LIST console_flags)
    message(FATAL_ERROR "relay-us-container-console.pc does not link the console: ${console_flags}")
  endif()
  file(WRITE ${work}/pc/serve.cpp "#include <relay/us_container/Console.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>
#include <chrono>
#include <iostream>
#include <string>
int main(int, char** argv) {
  auto framework = cppmicroservices::FrameworkFactory().NewFramework();
  framework.Start();
  {
    relay::us_container::MicroServicesContainer container(framework.GetBundleContext(), kit::filesystem::path(argv[1]));
    relay::us_container::Console console(container);
    console.start();
    std::cout << (console.port() != 0 ? \"served\" : \"not served\") << '\\n';
  }
  framework.Stop();
  framework.WaitForStop(std::chrono::seconds(10));
}
")
  run(${clean_env} ${CXX_COMPILER} -std=c++17 ${extra_flags} ${work}/pc/serve.cpp -o ${work}/pc/serve ${console_flags})
  run(${clean_env} ${work}/pc/serve ${work}/build/bundles)
  if(NOT last_output STREQUAL "served\n")
    message(FATAL_ERROR "the console built with pkg-config did not serve: ${last_output}")
  endif()
endif()

# The installed program: on PATH by its name, over the example bundles installed beside it, and
# its manual page when help2man made one.
if(EXAMPLES)
  run(${clean_env} ${work}/prefix/bin/relay-host --version)
  if(NOT last_output STREQUAL "relay-host ${pc_version} (built with ${FRAMEWORK_NAME})\n")
    message(FATAL_ERROR "relay-host --version says: ${last_output}")
  endif()
  run(${clean_env} ${work}/prefix/bin/relay-host --report bundles)
  if(NOT last_output MATCHES "ex_greeter \\| ACTIVE")
    message(FATAL_ERROR "the installed relay-host did not start its example bundles:\n${last_output}")
  endif()
  # The README's validation lines, run as written with the prefix standing for "$HOME/relay".
  string(REGEX MATCH "\n    relay-host --format json > snap.json\n(    [^\n]+\n)+" validation "${readme}")
  if(NOT validation MATCHES "jsonschema ")
    message(FATAL_ERROR "the README shows no jsonschema line after 'relay-host --format json > snap.json'")
  endif()
  string(REGEX REPLACE "\n    " "\n" validation "${validation}")
  file(MAKE_DIRECTORY ${work}/home ${work}/validate)
  file(CREATE_LINK ${work}/prefix ${work}/home/relay SYMBOLIC)
  file(WRITE ${work}/validate/run.sh "set -e${validation}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${work}/home "PATH=${work}/prefix/bin:$ENV{PATH}"
                          bash ${work}/validate/run.sh
                  WORKING_DIRECTORY ${work}/validate RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS ${work}/validate/snap.json)
    message(FATAL_ERROR "the README's validation lines failed (${status}):\n${validation}\n${out}\n${err}")
  endif()
  if(HELP2MAN)
    file(GLOB man_page ${work}/prefix/share/man/man1/relay-host.1)
    if(NOT man_page)
      message(FATAL_ERROR "help2man was found, but no manual page of relay-host was installed")
    endif()
    file(READ ${man_page} man_text)
    if(NOT man_text MATCHES "\\.TH RELAY-HOST \"1\"" OR NOT man_text MATCHES "bundles" OR
       NOT man_text MATCHES "\\.SH EXAMPLES" OR NOT man_text MATCHES "\\.SH \"SEE ALSO\"")
      message(FATAL_ERROR "the manual page was not made from relay-host --help:\n${man_text}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE ${work})
