#include <relay/us_container/version.h>

namespace relay::us_container {

// Compiled into the library, so these are the library's numbers, not those of a caller's headers.
LibraryVersion libraryVersion() noexcept {
  return {RELAY_US_CONTAINER_VERSION_MAJOR, RELAY_US_CONTAINER_VERSION_MINOR,
          RELAY_US_CONTAINER_VERSION_PATCH};
}

const char* libraryVersionString() noexcept {
  return RELAY_US_CONTAINER_VERSION_STRING;
}

} // namespace relay::us_container
