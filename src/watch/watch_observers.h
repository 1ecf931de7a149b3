#pragma once

#include <relay/us_container/DirectoryWatcher.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace relay::us_container::detail {

/// The callbacks that DirectoryWatcher::observe added, called after the options' onEvent.
class WatchObservers {
public:
  using Observer = std::function<void(const WatchEvent&)>;

  std::size_t add(Observer observer);
  /// Waits for a call under way, so that the observer is never called once this returns.
  void remove(std::size_t id) noexcept;
  /// Calls every observer; rethrows the first exception once all were called.
  void notify(const WatchEvent& event);

  /// `first` followed by the observers of `observers`, as one onEvent callback.
  static Observer chain(Observer first, std::shared_ptr<WatchObservers> observers);

private:
  std::mutex m_mutex;
  std::map<std::size_t, Observer> m_observers;
  std::size_t m_next = 0;
};

} // namespace relay::us_container::detail
