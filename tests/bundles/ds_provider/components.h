#pragma once

#include <test_interfaces/ds_services.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/servicecomponent/ComponentContext.hpp>

#include <memory>
#include <string>

namespace ds_provider {

using ComponentContext = cppmicroservices::service::component::ComponentContext;

/// Immediate, configured by "demo.greeter"; without a Modified method, so a configuration change
/// makes the runtime replace it.
class EagerGreeter final : public demo::IGreeter {
public:
  explicit EagerGreeter(const std::shared_ptr<cppmicroservices::AnyMap>& properties);
  std::string greet() override;
  void Activate(const std::shared_ptr<ComponentContext>& context);
  void Deactivate(const std::shared_ptr<ComponentContext>& context);

private:
  std::string m_greeting;
  long m_object;
};

/// Delayed: made by the first bundle that obtains its service.
class LazyFarewell final : public demo::IFarewell {
public:
  std::string farewell() override;
  void Activate(const std::shared_ptr<ComponentContext>& context);
  void Deactivate(const std::shared_ptr<ComponentContext>& context);
};

} // namespace ds_provider
