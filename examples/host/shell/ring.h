#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace example_host::shell {

/// The latest items of a stream that other threads add to, each with a sequence number from 1, so
/// that a reader can ask for what came after the last one it saw.
template <class T> class Ring {
public:
  explicit Ring(std::size_t capacity) : m_capacity(capacity) {}

  void push(T item) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_items.emplace_back(++m_last, std::move(item));
      if (m_items.size() > m_capacity) {
        m_items.pop_front();
      }
    }
    m_added.notify_all();
  }

  /// The last `count` items kept, oldest first.
  std::vector<std::pair<std::uint64_t, T>> last(std::size_t count) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t skip = m_items.size() > count ? m_items.size() - count : 0;
    return {m_items.begin() + static_cast<std::ptrdiff_t>(skip), m_items.end()};
  }

  /// The items kept after `sequence`, waiting up to `wait` for one when there is none.
  std::vector<std::pair<std::uint64_t, T>> after(std::uint64_t sequence,
                                                 std::chrono::milliseconds wait) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_added.wait_for(lock, wait, [&] { return m_last > sequence; });
    std::vector<std::pair<std::uint64_t, T>> found;
    for (const auto& entry : m_items) {
      if (entry.first > sequence) {
        found.push_back(entry);
      }
    }
    return found;
  }

  std::uint64_t lastSequence() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
  }

private:
  const std::size_t m_capacity;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_added;
  std::deque<std::pair<std::uint64_t, T>> m_items;
  std::uint64_t m_last = 0;
};

} // namespace example_host::shell
