#pragma once

namespace relay::us_container::detail {

/// A pipe that wakes a thread waiting in poll(): notify() from any thread makes descriptor()
/// readable until clear().
class WakeSignal {
public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  int descriptor() const noexcept { return m_read; }
  void notify() noexcept;
  void clear() noexcept;

private:
  int m_read = -1;
  int m_write = -1;
};

} // namespace relay::us_container::detail
