#include <test_interfaces/sv_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

struct GammaService final : test_interfaces::SvGamma {};

// The registrations of the pair; whichever is obtained first unregisters the other one.
struct Pair {
  std::mutex mutex;
  cppmicroservices::ServiceRegistration<test_interfaces::SvGamma> left;
  cppmicroservices::ServiceRegistration<test_interfaces::SvGamma> right;
  bool vanished = false;
};

class VanishingFactory final : public cppmicroservices::ServiceFactory {
public:
  VanishingFactory(std::weak_ptr<Pair> pair, bool isLeft) : m_pair(std::move(pair)), m_isLeft(isLeft) {}

  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    std::optional<cppmicroservices::ServiceRegistration<test_interfaces::SvGamma>> other;
    if (const auto pair = m_pair.lock()) {
      const std::lock_guard<std::mutex> lock(pair->mutex);
      if (!pair->vanished) {
        pair->vanished = true;
        other = m_isLeft ? pair->right : pair->left;
      }
    }
    if (other) {
      other->Unregister();
    }
    return cppmicroservices::MakeInterfaceMap<test_interfaces::SvGamma>(std::make_shared<GammaService>());
  }

  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {}

private:
  // Weak: the registrations in the pair own the factories.
  std::weak_ptr<Pair> m_pair;
  bool m_isLeft;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const std::lock_guard<std::mutex> lock(m_pair->mutex);
    m_pair->left = context.RegisterService<test_interfaces::SvGamma>(
        cppmicroservices::ToFactory(std::make_shared<VanishingFactory>(m_pair, true)),
        {{"tag", cppmicroservices::Any(std::string("left"))}});
    m_pair->right = context.RegisterService<test_interfaces::SvGamma>(
        cppmicroservices::ToFactory(std::make_shared<VanishingFactory>(m_pair, false)),
        {{"tag", cppmicroservices::Any(std::string("right"))}});
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  std::shared_ptr<Pair> m_pair = std::make_shared<Pair>();
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
