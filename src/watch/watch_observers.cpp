/*
 * Keeps callbacks in a map under one mutex and calls them in the order they were added, since ids
 * grow and the map is sorted by id. An exception from one callback is held back until the rest
 * have run.
 */
#include "watch/watch_observers.h"

#include <exception>
#include <utility>

namespace relay::us_container::detail {

std::size_t WatchObservers::add(Observer observer) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const std::size_t id = m_next++;
  m_observers.emplace(id, std::move(observer));
  return id;
}

void WatchObservers::remove(std::size_t id) noexcept {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_observers.erase(id);
}

void WatchObservers::notify(const WatchEvent& event) {
  std::exception_ptr first;
  // Held during the calls, which is what makes remove() wait; the mutex is not recursive, so an
  // observer must not call add() or remove() here.
  const std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_observers) {
    try {
      entry.second(event);
    } catch (...) {
      if (!first) {
        first = std::current_exception();
      }
    }
  }
  if (first) {
    std::rethrow_exception(first);
  }
}

WatchObservers::Observer WatchObservers::chain(Observer first, std::shared_ptr<WatchObservers> observers) {
  return [first = std::move(first), observers = std::move(observers)](const WatchEvent& event) {
    std::exception_ptr failure;
    if (first) {
      try {
        first(event);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    observers->notify(event);
    if (failure) {
      std::rethrow_exception(failure);
    }
  };
}

} // namespace relay::us_container::detail
