# Sourced by the scripts: installs the Debian packages the build needs when they are missing.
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

# Graphviz renders the example host's dependency graph, in the tests and for the README's picture,
# and its library the web console's graph; help2man makes the installed program's manual page;
# pkg-config builds the package test's consumer without CMake; python3-jsonschema validates the
# JSON documents in the tests; OpenSSL's libcrypto computes the SHA-256 digests of bundle files;
# libedit gives the example host's shell line editing (optional: without it, plain lines), and
# tmux drives that shell as a person would in its test.
RELAY_BASE_PACKAGES=(g++ cmake make pkg-config libboost-log-dev libboost-program-options-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev graphviz libgraphviz-dev help2man python3-jsonschema libssl-dev libedit-dev tmux)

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
