#pragma once

#include "prober.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <test_interfaces/st_services.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace relay::test {

/// Marks this thread, while it lives, as inside a top-level unloadService, unloadServices or
/// unloadAllServices: those give held objects back with the container's lock released.
class ReleasingAtTopLevel {
public:
  ReleasingAtTopLevel();
  ~ReleasingAtTopLevel();
  ReleasingAtTopLevel(const ReleasingAtTopLevel&) = delete;
  ReleasingAtTopLevel& operator=(const ReleasingAtTopLevel&) = delete;

  static bool onThisThread() noexcept;
};

/// Calls the container from inside the st_caller_ activators. Those activators run only inside a
/// container call that holds the container's lock on this same thread (a start, stop, restart,
/// reload or unload), so the registries must not change across a pause here: a call from another
/// thread waits until the whole outer call has returned.
///
/// When a top-level unload by name gives an st::Released object back, the container's lock is
/// no longer held, so a call from another thread gets through while the release is still running.
class CallbackHook final : public st::ContainerHook {
public:
  void attach(relay::us_container::MicroServicesContainer* target);

  /// `bundle`'s activator asks the container, from its own Start, to restart that bundle: the
  /// container refuses the nested start and stop and the outer call goes on.
  void restartsItself(const std::string& bundle, const std::string& location);

  void started(const std::string& bundle) override;
  void stopping(const std::string& bundle) override;
  void released(const std::string& bundle) override;

  unsigned calls() const { return m_callCount.load(); }
  unsigned restartsFromStart() const { return m_selfRestarts.load(); }
  unsigned releaseProbes() const { return m_probes.load(); }
  unsigned blockedDuringRelease() const { return m_blocked.load(); }
  unsigned changedUnderLock() const { return m_changed.load(); }
  std::vector<std::string> errors() const;

private:
  template <class Work> void visit(Work work);

  std::shared_mutex m_mutex;
  relay::us_container::MicroServicesContainer* m_container = nullptr;
  std::pair<std::string, std::string> m_selfRestarting;
  std::atomic<unsigned> m_callCount{0};
  std::atomic<unsigned> m_selfRestarts{0};
  std::atomic<unsigned> m_changed{0};
  std::atomic<unsigned> m_probes{0};
  std::atomic<unsigned> m_blocked{0};
  Prober m_prober;
  mutable std::mutex m_errorMutex;
  std::vector<std::string> m_errorList;
};

} // namespace relay::test
