#include "components.h"

namespace ds_user {

StaticUser::StaticUser(const std::shared_ptr<demo::IGreeter>& greeter) : m_greeter(greeter) {}

std::string StaticUser::greeting() {
  return m_greeter ? m_greeter->greet() : "no greeter";
}

std::string BoundUser::greeting() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_greeter ? m_greeter->greet() : "no greeter";
}

void BoundUser::Bindgreeter(const std::shared_ptr<demo::IGreeter>& greeter) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_greeter = greeter;
}

void BoundUser::Unbindgreeter(const std::shared_ptr<demo::IGreeter>& greeter) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_greeter == greeter) {
    m_greeter.reset();
  }
}

} // namespace ds_user
