#pragma once

#include <test_interfaces/wd_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceProperties.h>

#include <memory>
#include <string>
#include <utility>

namespace wd {

/// The activator of one build of wd_versioned: registers an IVersioned that names the build in
/// its code and in its property "build".
class VersionedActivator : public cppmicroservices::BundleActivator {
public:
  explicit VersionedActivator(std::string build) : m_build(std::move(build)) {}

  void Start(cppmicroservices::BundleContext context) override {
    if (const auto gate = context.GetServiceReference<IStartGate>()) {
      context.GetService(gate)->starting(m_build);
    }
    context.RegisterService<IVersioned>(
        std::make_shared<Versioned>(m_build),
        cppmicroservices::ServiceProperties{{"build", cppmicroservices::Any(m_build)}});
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  class Versioned final : public IVersioned {
  public:
    explicit Versioned(std::string build) : m_build(std::move(build)) {}
    std::string build() const override { return m_build; }

  private:
    std::string m_build;
  };

  std::string m_build;
};

} // namespace wd
