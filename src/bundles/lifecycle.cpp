#include "bundles/lifecycle.h"

#include "bundles/fresh_copy.h"
#include "core/affected_services.h"
#include "core/container_access.h"
#include "core/log.h"
#include "core/watched_files.h"
#include "services/give_back.h"

#include <bedrock/log.h>

#include <algorithm>
#include <exception>
#include <iterator>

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

bool isStopped(const cppmicroservices::Bundle::State state) {
  return state == cppmicroservices::Bundle::STATE_INSTALLED ||
         state == cppmicroservices::Bundle::STATE_RESOLVED;
}

} // namespace

bool startOnThisThread(MicroServicesContainer& container, cppmicroservices::Bundle& bundle) {
  if (refused(bundle, "start")) {
    return false;
  }
  if (needsFreshLocation(container, bundle)) {
    reinstallFresh(container, bundle);
  }
  const Transition transition(bundle);
  const BundleCode running(ContainerAccess::mutex(container));
  bundle.Start();
  return true;
}

bool startAndRecord(MicroServicesContainer& container, cppmicroservices::Bundle& bundle,
                    const std::string& name) {
  if (!startOnThisThread(container, bundle)) {
    return false;
  }
  ContainerAccess::state(container).recordBundle(name, bundle.GetLocation());
  return true;
}

StopOutcome stopLogged(MicroServicesContainer& container, cppmicroservices::Bundle& bundle) {
  if (refused(bundle, "stop")) {
    return StopOutcome::refused;
  }
  // "stoping" is spelt as hosts match it in the log; keep it.
  try {
    const Transition transition(bundle);
    const BundleCode running(ContainerAccess::mutex(container));
    bundle.Stop();
  } catch (const std::exception& error) {
    log(
        bedrock::log::severity::info, "Error while stoping ", [&] { return bundle.GetLocation(); }, ": ",
        error.what());
  } catch (...) {
    // Not reached with either framework: Stop turns whatever an activator throws into a
    // std::runtime_error. Kept as a guard against a framework that does not.
    log(bedrock::log::severity::info, "Unknown error while stoping ", [&] { return bundle.GetLocation(); });
  }
  if (isStopped(bundle.GetState())) {
    return StopOutcome::stopped;
  }
  log(bedrock::log::severity::info, "Did not stop ", [&] { return bundle.GetLocation(); });
  return StopOutcome::notStopped;
}

void giveBackServicesOf(MicroServicesContainer& container, ContainerUniqueLock& lock,
                        const std::vector<cppmicroservices::Bundle>& bundles) {
  ServiceLists affected;
  for (const auto& bundle : bundles) {
    if (!bundle || bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
      continue;
    }
    auto walked = affectedServices(bundle);
    affected.insert(affected.end(), std::make_move_iterator(walked.begin()),
                    std::make_move_iterator(walked.end()));
  }
  TakenServices taken = ContainerAccess::state(container).takeHeldOf(affected);
  lock.unlock();
  {
    const BundleCode running(ContainerAccess::mutex(container));
    giveBack(taken);
  }
  affected.clear();
  lock.lock();
}

void loadAgain(MicroServicesContainer& container, const std::vector<std::string>& names) {
  container.loadServices(names);
  ContainerAccess::state(container).forgetIdNamesHoldingNothing(names);
}

void restartKeepingRecord(MicroServicesContainer& container, ContainerUniqueLock& lock,
                          cppmicroservices::Bundle& bundle) {
  giveBackServicesOf(container, lock, {bundle});
  WatchedFiles* const watched = ContainerAccess::state(container).watchedFiles();
  const auto file =
      watched != nullptr && isComponentBundle(bundle) ? watched->fileOf(bundle.GetBundleId()) : std::nullopt;
  if (stopLogged(container, bundle) != StopOutcome::refused) {
    if (file) {
      // The watcher installs a watched component bundle afresh from its file, as an update does.
      const ActionOutcome outcome = watched->startFile(*file);
      if (!outcome.ok) {
        log(bedrock::log::severity::error, "Unable to restart bundle: ", *file, ", cause: ", outcome.reason);
      }
    } else {
      startOnThisThread(container, bundle);
    }
  }
  loadAgain(container, ContainerAccess::state(container).serviceNameList());
}

} // namespace relay::us_container::detail
