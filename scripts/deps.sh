# Sourced by the scripts: installs the Debian packages the build needs when they are missing.
# Run as `scripts/deps.sh build`, it prints the packages that building and installing the package
# needs (the README's apt-get line, which a test compares with it).
relay_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    # On standard error, so that what a script writes to standard output can be piped on.
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >&2
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# The build: pkg-config finds Graphviz's library (libgraphviz-dev), which draws the web console's
# graph; RapidJSON (rapidjson-dev) writes the snapshot's JSON; OpenSSL's libcrypto (libssl-dev)
# computes the SHA-256 digests of bundle files; libacl (libacl1-dev) reads the POSIX ACLs of bundle
# files and their folders; help2man makes the installed program's manual page; libedit
# (libedit-dev) gives the example host's shell line editing (optional: without it, plain lines).
# The tests: Graphviz renders the example host's dependency graph, python3-jsonschema validates the
# JSON documents, tmux drives the shell as a person would.
RELAY_BUILD_PACKAGES=(g++ cmake make pkg-config libboost-log-dev libboost-program-options-dev nlohmann-json3-dev
  rapidjson-dev libgraphviz-dev libssl-dev libacl1-dev libedit-dev help2man)
# Valgrind's callgrind counts the instructions of the console's token comparison in the tests.
RELAY_TEST_PACKAGES=(libgtest-dev libgmock-dev graphviz python3-jsonschema valgrind tmux)
RELAY_BASE_PACKAGES=("${RELAY_BUILD_PACKAGES[@]}" "${RELAY_TEST_PACKAGES[@]}")

# The console's browser test: Debian's Chromium, driven by puppeteer-core from npm (pinned by
# tests/console/browser/package-lock.json; it downloads no browser).
relay_need_browser_test() {
  local root=$1
  local packages=(chromium)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  relay_need_packages "${packages[@]}" || return 1
  if [ ! -d "$root/tests/console/browser/node_modules/puppeteer-core" ]; then
    (cd "$root/tests/console/browser" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund) >&2
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    build) echo "${RELAY_BUILD_PACKAGES[*]}" ;;
    all) echo "${RELAY_BASE_PACKAGES[*]}" ;;
    *) echo "usage: scripts/deps.sh build|all" >&2; exit 2 ;;
  esac
fi
