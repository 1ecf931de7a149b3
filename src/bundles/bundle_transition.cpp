#include "bundles/bundle_transition.h"

#include "core/log.h"

#include <bedrock/log.h>

#include <algorithm>
#include <vector>

namespace relay::us_container::detail {

namespace {

// The bundles whose start or stop the container runs on this thread, innermost last. A bundle
// compares equal only to itself within its own framework, so containers and frameworks share it.
thread_local std::vector<cppmicroservices::Bundle> inTransition;

// Marks a bundle for the length of one start or stop; starts and stops nest, so the last
// marked is the first to go.
class Transition {
public:
  explicit Transition(const cppmicroservices::Bundle& bundle) { inTransition.push_back(bundle); }
  ~Transition() { inTransition.pop_back(); }
  Transition(const Transition&) = delete;
  Transition& operator=(const Transition&) = delete;
};

bool refused(const cppmicroservices::Bundle& bundle, const char* action) {
  if (std::find(inTransition.begin(), inTransition.end(), bundle) == inTransition.end()) {
    return false;
  }
  log(
      bedrock::log::severity::error, "Refused to ", action, " bundle ", [&] { return bundle.GetLocation(); },
      ": its own start or stop is running on this thread");
  return true;
}

} // namespace

bool startOnThisThread(cppmicroservices::Bundle& bundle) {
  if (refused(bundle, "start")) {
    return false;
  }
  const Transition transition(bundle);
  bundle.Start();
  return true;
}

bool stopOnThisThread(cppmicroservices::Bundle& bundle) {
  if (refused(bundle, "stop")) {
    return false;
  }
  const Transition transition(bundle);
  bundle.Stop();
  return true;
}

} // namespace relay::us_container::detail
