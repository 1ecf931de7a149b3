#pragma once

namespace example_host::shell {

/// While it lives, SIGINT and SIGTERM reach the calling thread (every other thread keeps them
/// blocked, see BlockedStopSignals) and set a flag instead of ending the process: SIGINT ends a
/// following command or the line being typed, SIGTERM ends the shell. Blocking reads on this
/// thread return with EINTR, so that the flags are seen at once.
class Interrupts {
public:
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  /// Whether SIGINT came since the last call; clears it.
  static bool takeInterrupt() noexcept;
  /// Whether SIGTERM came.
  static bool terminated() noexcept;
};

} // namespace example_host::shell
