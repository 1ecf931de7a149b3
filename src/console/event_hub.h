#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace relay::us_container::console {

/// One live event: its id (ascending from 1), its type and its JSON text.
struct Event {
  std::uint64_t id = 0;
  std::string type;
  std::string data;
};

/// The events of the console's stream: the latest kept for clients that reconnect, and handed to
/// every subscriber as they come.
class EventHub {
public:
  using Subscriber = std::function<void(const Event&)>;

  /// Keeps at most `capacity` events of at most `byteCapacity` bytes together (type and data).
  explicit EventHub(std::size_t capacity, std::size_t byteCapacity = 4 * 1024 * 1024);

  std::uint64_t publish(std::string type, std::string data);

  struct Replay {
    std::vector<Event> events; ///< the kept events after the asked id
    bool missed = false;       ///< events after the asked id are no longer kept
  };
  /// Adds `subscriber` and returns its handle with the kept events after `after` (none when no id is
  /// given), so that the subscriber sees each later event exactly once.
  std::pair<std::size_t, Replay> subscribe(std::optional<std::uint64_t> after, Subscriber subscriber);
  /// Waits for a call under way, so that the subscriber is never called once this returns.
  void unsubscribe(std::size_t handle) noexcept;
  void unsubscribeAll() noexcept;

  std::uint64_t lastId() const;

private:
  mutable std::mutex m_mutex;
  const std::size_t m_capacity;
  const std::size_t m_byteCapacity;
  std::deque<Event> m_kept;
  std::size_t m_keptBytes = 0;
  std::uint64_t m_lastId = 0;
  std::map<std::size_t, Subscriber> m_subscribers;
  std::size_t m_nextHandle = 0;
};

} // namespace relay::us_container::console
