#include "watch/descriptor.h"

#include <unistd.h>

namespace relay::us_container::detail {

Descriptor::~Descriptor() {
  if (m_descriptor >= 0) {
    ::close(m_descriptor);
  }
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (m_descriptor >= 0) {
      ::close(m_descriptor);
    }
    m_descriptor = other.release();
  }
  return *this;
}

int Descriptor::release() noexcept {
  const int descriptor = m_descriptor;
  m_descriptor = -1;
  return descriptor;
}

} // namespace relay::us_container::detail
