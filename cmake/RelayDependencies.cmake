# Looks for every package the build needs before any of it is configured, so that a missing one
# fails with the Debian package that provides it rather than with CMake's own words. The same
# list is in scripts/deps.sh (`scripts/deps.sh build` prints it) and in the README.

# relay_require(<Debian package> <find_package arguments>...)
function(relay_require debian_package name)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    relay_missing(${debian_package} "${name} ${ARGN}")
  endif()
endfunction()

function(relay_missing debian_package what)
  message(FATAL_ERROR "${what} was not found. On Debian or Ubuntu install it with\n"
    "  sudo apt-get install -y ${debian_package}\n"
    "(or point CMAKE_PREFIX_PATH at an installation of it). Everything the build needs:\n"
    "  sudo apt-get install -y ${RELAY_DEBIAN_BUILD_PACKAGES}")
endfunction()

execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/deps.sh build
  OUTPUT_VARIABLE RELAY_DEBIAN_BUILD_PACKAGES OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

# First, as FindOpenSSL uses it too.
find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  relay_missing(pkg-config "pkg-config (which finds Graphviz's library for the web console)")
endif()
relay_require(libboost-log-dev Boost 1.74 COMPONENTS log log_setup)
relay_require(nlohmann-json3-dev nlohmann_json 3)
relay_require(rapidjson-dev RapidJSON)
relay_require(libssl-dev OpenSSL COMPONENTS Crypto)
find_path(relay_probe_acl sys/acl.h)
find_library(relay_probe_acl_library NAMES acl)
if(NOT relay_probe_acl OR NOT relay_probe_acl_library)
  relay_missing(libacl1-dev "libacl (sys/acl.h and libacl, which read the POSIX ACLs of bundle files)")
endif()
if(RELAY_BUILD_EXAMPLES)
  relay_require(libboost-program-options-dev Boost 1.74 COMPONENTS program_options)
endif()
# Graphviz's library is optional: without it the console's SVG view is left out.
pkg_check_modules(relay_probe_gvc QUIET libgvc)
if(NOT relay_probe_gvc_FOUND)
  message(STATUS "Graphviz's library libgvc was not found: the web console answers its SVG view with 501. "
                 "On Debian or Ubuntu it comes with: sudo apt-get install -y libgraphviz-dev")
endif()
if(RELAY_BUILD_TESTS)
  relay_require(libgtest-dev GTest)
endif()
