/*
 * Calls the container back from inside bundle activators and from objects being released, and
 * counts what it sees there. Starts and stops go through visit, which compares two snapshots of
 * the registries before doing its own work, while a release instead has a second thread try a
 * call. Callbacks hold the hook's mutex shared, so they can overlap, and changing the target waits
 * for them.
 */
#include "callback_hook.h"

#include "outcomes.h"

#include <cppmicroservices/ServiceInterface.h>

#include <chrono>
#include <exception>
#include <thread>

namespace relay::test {

namespace {

using relay::us_container::MicroServicesContainer;
using Texts = std::vector<std::string>;

// Kept per thread, so that one worker's unload does not mark a release that happens on another
// worker. The destructor clears the flag instead of restoring it, so these marks must not be
// nested.
thread_local bool releasingAtTopLevel = false;

std::string callerInterface() {
  return us_service_interface_iid<st::Caller>();
}

} // namespace

ReleasingAtTopLevel::ReleasingAtTopLevel() {
  releasingAtTopLevel = true;
}

ReleasingAtTopLevel::~ReleasingAtTopLevel() {
  releasingAtTopLevel = false;
}

bool ReleasingAtTopLevel::onThisThread() noexcept {
  return releasingAtTopLevel;
}

void CallbackHook::attach(MicroServicesContainer* target) {
  const std::unique_lock<std::shared_mutex> lock(m_mutex);
  m_container = target;
}

void CallbackHook::restartsItself(const std::string& bundle, const std::string& location) {
  const std::unique_lock<std::shared_mutex> lock(m_mutex);
  m_selfRestarting = {bundle, location};
}

template <class Work> void CallbackHook::visit(Work work) {
  const std::shared_lock<std::shared_mutex> lock(m_mutex);
  if (m_container == nullptr) {
    return;
  }
  try {
    const Texts bundles = m_container->listManuallyLoadedBundles();
    const Texts services = m_container->listManuallyLoadedServices();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (m_container->listManuallyLoadedBundles() != bundles ||
        m_container->listManuallyLoadedServices() != services) {
      ++m_changed;
    }
    work(*m_container);
  } catch (const std::exception& error) {
    // The self-restart loads every remembered name again, and may meet that refusal too.
    if (!isRefusalOfAGoneService(error)) {
      // Callbacks hold m_mutex only shared, so two of them may append at once; the list needs a
      // mutex of its own.
      const std::lock_guard<std::mutex> errorLock(m_errorMutex);
      m_errorList.push_back(kindOf(error) + ": " + error.what());
    }
  }
  // Reached after a caught exception too, but not when no container is attached.
  ++m_callCount;
}

void CallbackHook::started(const std::string& bundle) {
  visit([&](MicroServicesContainer& target) {
    target.loadService(callerInterface());
    target.listManuallyLoadedServices();
    if (bundle == m_selfRestarting.first) {
      target.restartBundle(m_selfRestarting.second);
      // Counted only if restartBundle returns; an exception skips this line and ends in visit's
      // handler.
      ++m_selfRestarts;
    }
  });
}

void CallbackHook::stopping(const std::string&) {
  visit([](MicroServicesContainer& target) { target.unloadService(callerInterface()); });
}

void CallbackHook::released(const std::string&) {
  const std::shared_lock<std::shared_mutex> lock(m_mutex);
  // After one failure the probe is not repeated: each would wait out its whole limit.
  if (m_container == nullptr || !ReleasingAtTopLevel::onThisThread() || m_blocked > 0) {
    return;
  }
  ++m_probes;
  // The call has to come from another thread, since a call on this one could succeed even with the
  // lock held.
  if (!m_prober.listsInTime(*m_container, std::chrono::seconds(30))) {
    ++m_blocked;
  }
}

Texts CallbackHook::errors() const {
  const std::lock_guard<std::mutex> lock(m_errorMutex);
  return m_errorList;
}

} // namespace relay::test
