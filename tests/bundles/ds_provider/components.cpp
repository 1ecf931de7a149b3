#include "components.h"

#include <cppmicroservices/BundleContext.h>

#include <atomic>

namespace ds_provider {

namespace {

std::atomic<long> objects{0};

// Tells the test's recorder, when there is one.
void tell(const std::shared_ptr<ComponentContext>& context, const std::string& component, bool active) {
  auto bundleContext = context->GetBundleContext();
  if (const auto reference = bundleContext.GetServiceReference<demo::IActivations>()) {
    if (const auto activations = bundleContext.GetService(reference)) {
      if (active) {
        activations->activated(component);
      } else {
        activations->deactivated(component);
      }
    }
  }
}

} // namespace

EagerGreeter::EagerGreeter(const std::shared_ptr<cppmicroservices::AnyMap>& properties)
    : m_greeting(
          properties->AtCompoundKey("greeting", cppmicroservices::Any(std::string("hello"))).ToString()),
      m_object(++objects) {}

std::string EagerGreeter::greet() {
  return m_greeting + " #" + std::to_string(m_object);
}

void EagerGreeter::Activate(const std::shared_ptr<ComponentContext>& context) {
  tell(context, "demo::greeter::eager", true);
}

void EagerGreeter::Deactivate(const std::shared_ptr<ComponentContext>& context) {
  tell(context, "demo::greeter::eager", false);
}

std::string LazyFarewell::farewell() {
  return "goodbye";
}

void LazyFarewell::Activate(const std::shared_ptr<ComponentContext>& context) {
  tell(context, "demo::farewell::lazy", true);
}

void LazyFarewell::Deactivate(const std::shared_ptr<ComponentContext>& context) {
  tell(context, "demo::farewell::lazy", false);
}

} // namespace ds_provider
