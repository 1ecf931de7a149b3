#include "console/event_hub.h"

#include <algorithm>
#include <utility>

namespace relay::us_container::console {

namespace {

std::size_t sizeOf(const Event& event) {
  return event.type.size() + event.data.size();
}

} // namespace

EventHub::EventHub(std::size_t capacity, std::size_t byteCapacity)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_byteCapacity(byteCapacity) {}

std::uint64_t EventHub::publish(std::string type, std::string data) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Event event{++m_lastId, std::move(type), std::move(data)};
  m_keptBytes += sizeOf(event);
  m_kept.push_back(event);
  // The newest event stays kept whatever its size, so that a replay never skips it.
  while (m_kept.size() > 1 && (m_kept.size() > m_capacity || m_keptBytes > m_byteCapacity)) {
    m_keptBytes -= sizeOf(m_kept.front());
    m_kept.pop_front();
  }
  for (const auto& entry : m_subscribers) {
    entry.second(m_kept.back());
  }
  return m_lastId;
}

std::pair<std::size_t, EventHub::Replay> EventHub::subscribe(std::optional<std::uint64_t> after,
                                                             Subscriber subscriber) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Replay replay;
  // An id beyond the last one comes from an earlier run of the host.
  replay.missed = after && *after > m_lastId;
  if (after && *after < m_lastId) {
    const std::uint64_t oldest = m_kept.empty() ? m_lastId + 1 : m_kept.front().id;
    replay.missed = *after + 1 < oldest;
    for (const auto& event : m_kept) {
      if (event.id > *after) {
        replay.events.push_back(event);
      }
    }
  }
  const std::size_t handle = m_nextHandle++;
  m_subscribers.emplace(handle, std::move(subscriber));
  return {handle, std::move(replay)};
}

void EventHub::unsubscribe(std::size_t handle) noexcept {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_subscribers.erase(handle);
}

void EventHub::unsubscribeAll() noexcept {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_subscribers.clear();
}

std::uint64_t EventHub::lastId() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastId;
}

} // namespace relay::us_container::console
