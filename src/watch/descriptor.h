#pragma once

namespace relay::us_container::detail {

/// An open file descriptor, closed at the end; -1 holds none.
class Descriptor {
public:
  Descriptor() noexcept = default;
  explicit Descriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : m_descriptor(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const noexcept { return m_descriptor; }
  /// Gives up the descriptor without closing it.
  int release() noexcept;

private:
  int m_descriptor = -1;
};

} // namespace relay::us_container::detail
