/*
 * Keeps the wake state as unread bytes in a nonblocking pipe: notify() adds one and clear() drains
 * them all, so several notifications before a clear() count as one.
 */
#include "watch/wake_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace relay::us_container::detail {

WakeSignal::WakeSignal() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  m_read = ends[0];
  m_write = ends[1];
}

WakeSignal::~WakeSignal() {
  ::close(m_read);
  ::close(m_write);
}

void WakeSignal::notify() noexcept {
  const char byte = 1;
  // A full pipe already wakes the reader.
  [[maybe_unused]] const ssize_t written = ::write(m_write, &byte, 1);
}

void WakeSignal::clear() noexcept {
  std::array<char, 64> buffer{};
  // Ends when a read of the empty pipe fails with EAGAIN; on a blocking descriptor that last read
  // would hang.
  while (::read(m_read, buffer.data(), buffer.size()) > 0) {
  }
}

} // namespace relay::us_container::detail
