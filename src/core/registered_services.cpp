#include "core/registered_services.h"

#include <stdexcept>
#include <thread>

namespace relay::us_container::detail {

std::vector<cppmicroservices::ServiceReferenceU> registeredServices(const cppmicroservices::Bundle& bundle) {
  constexpr int attempts = 16;
  for (int attempt = 1;; ++attempt) {
    try {
      return bundle.GetRegisteredServices();
    } catch (const std::logic_error&) {
      if (attempt == attempts) {
        throw;
      }
      std::this_thread::yield();
    }
  }
}

} // namespace relay::us_container::detail
