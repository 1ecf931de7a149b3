#include <test_interfaces/fl_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ListenerToken.h>
#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {

class User final : public fl::User {
public:
  explicit User(std::shared_ptr<fl::Greeter> greeter) : m_greeter(std::move(greeter)) {}
  std::string greeting() const override { return m_greeter->greet(); }

private:
  std::shared_ptr<fl::Greeter> m_greeter;
};

// As a component with a static, mandatory reference to a Greeter: registered while bound, and
// registered anew (a new service id) for each greeter it binds after its bound one left. Greeters
// come and go on the framework's threads at once (one registered while this bundle starts), so
// binding and unbinding take turns: one User at most is registered.
class Binding {
public:
  void start(cppmicroservices::BundleContext context, const std::shared_ptr<Binding>& self) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_context = context;
    // The listener keeps the binding: an event already on its way when the bundle stops still
    // reaches it after the activator is gone, and binds nothing then.
    m_token = context.AddServiceListener(
        [self](const cppmicroservices::ServiceEvent& event) { self->changed(event); },
        "(objectclass=fl::Greeter)");
    if (const auto greeter = context.GetServiceReference<fl::Greeter>()) {
      bind(greeter);
    }
  }
  void stop(cppmicroservices::BundleContext context) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    context.RemoveListener(std::move(m_token));
    unbind();
    m_context = {};
  }

private:
  void changed(const cppmicroservices::ServiceEvent& event) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (event.GetType() == cppmicroservices::ServiceEvent::SERVICE_REGISTERED) {
      bind(event.GetServiceReference<fl::Greeter>());
    } else if (event.GetType() == cppmicroservices::ServiceEvent::SERVICE_UNREGISTERING &&
               m_bound == event.GetServiceReference()) {
      unbind();
    }
  }
  // Both expect m_mutex held.
  void bind(const cppmicroservices::ServiceReference<fl::Greeter>& reference) {
    if (m_user || !m_context) {
      return;
    }
    auto greeter = m_context.GetService(reference);
    if (!greeter) {
      return;
    }
    m_bound = reference;
    m_user = m_context.RegisterService<fl::User>(
        std::make_shared<User>(std::move(greeter)),
        {{"component.name", cppmicroservices::Any(std::string("fl.user"))}});
  }
  void unbind() {
    m_bound = {};
    if (auto user = std::exchange(m_user, {})) {
      user.Unregister();
    }
  }

  std::mutex m_mutex;
  cppmicroservices::BundleContext m_context;
  cppmicroservices::ListenerToken m_token;
  cppmicroservices::ServiceReferenceU m_bound;
  cppmicroservices::ServiceRegistration<fl::User> m_user;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override { m_binding->start(context, m_binding); }
  void Stop(cppmicroservices::BundleContext context) override { m_binding->stop(context); }

private:
  std::shared_ptr<Binding> m_binding = std::make_shared<Binding>();
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
