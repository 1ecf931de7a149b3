#include "components.h"

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/GetBundleContext.h>

namespace ds_provider {

namespace {

// Tells the test's recorder, when there is one; the activation's number, or 0. Found through the
// bundle's own context, as bundle code usually reaches it: the one the runtime set when it loaded
// this library.
long tell(const std::string& component, bool active) {
  auto bundleContext = cppmicroservices::GetBundleContext();
  if (const auto reference = bundleContext.GetServiceReference<demo::IActivations>()) {
    if (const auto activations = bundleContext.GetService(reference)) {
      if (active) {
        return activations->activated(component);
      }
      activations->deactivated(component);
    }
  }
  return 0;
}

} // namespace

EagerGreeter::EagerGreeter(const std::shared_ptr<cppmicroservices::AnyMap>& properties)
    : m_greeting(
          properties->AtCompoundKey("greeting", cppmicroservices::Any(std::string("hello"))).ToString()),
      m_object(0) {}

std::string EagerGreeter::greet() {
  return m_greeting + " #" + std::to_string(m_object);
}

void EagerGreeter::Activate(const std::shared_ptr<ComponentContext>&) {
  m_object = tell("demo::greeter::eager", true);
}

void EagerGreeter::Deactivate(const std::shared_ptr<ComponentContext>&) {
  tell("demo::greeter::eager", false);
}

std::string LazyFarewell::farewell() {
  return "goodbye";
}

void LazyFarewell::Activate(const std::shared_ptr<ComponentContext>&) {
  tell("demo::farewell::lazy", true);
}

void LazyFarewell::Deactivate(const std::shared_ptr<ComponentContext>&) {
  tell("demo::farewell::lazy", false);
}

} // namespace ds_provider
