#pragma once

#include <test_interfaces/ds_services.h>

#include <memory>
#include <mutex>
#include <string>

namespace ds_user {

/// Given its greeter when it is made; the runtime makes a new one for a new greeter.
class StaticUser final : public demo::IUser {
public:
  explicit StaticUser(const std::shared_ptr<demo::IGreeter>& greeter);
  std::string greeting() override;

private:
  std::shared_ptr<demo::IGreeter> m_greeter;
};

/// Bound and unbound while it runs.
class BoundUser : public demo::IUser {
public:
  std::string greeting() override;
  void Bindgreeter(const std::shared_ptr<demo::IGreeter>& greeter);
  void Unbindgreeter(const std::shared_ptr<demo::IGreeter>& greeter);

private:
  std::mutex m_mutex;
  std::shared_ptr<demo::IGreeter> m_greeter;
};

class DynamicUser final : public BoundUser {};
class GreedyUser final : public BoundUser {};

} // namespace ds_user
