# The README's apt-get line is the list scripts/deps.sh installs for a build, and configuring
# without a dependency names the Debian package to install.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/README.md readme)
file(GLOB doc_files ${SOURCE_DIR}/docs/*.md)
foreach(doc IN LISTS doc_files)
  file(READ ${doc} doc_text)
  string(APPEND readme "\n${doc_text}")
endforeach()
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/deps.sh build OUTPUT_VARIABLE packages
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(FIND "${readme}" "    sudo apt-get install -y ${packages}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the README shows no line 'sudo apt-get install -y ${packages}'")
endif()

# One missing dependency at a time, each hidden from find_package.
foreach(case IN ITEMS "OpenSSL=libssl-dev" "nlohmann_json=nlohmann-json3-dev" "PkgConfig=pkg-config")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 debian_package)
  file(REMOVE_RECURSE ${TEST_WORK_DIR}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${TEST_WORK_DIR}/${name} -DRELAY_BUILD_TESTS=OFF
                          -DRELAY_FRAMEWORK=bundled -DCMAKE_DISABLE_FIND_PACKAGE_${name}=ON
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT err MATCHES "sudo apt-get install -y ${debian_package}\n")
    message(FATAL_ERROR "configuring without ${name} should name ${debian_package}:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${TEST_WORK_DIR})
