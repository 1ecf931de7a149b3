#include <test_interfaces/fl_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceProperties.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

// fl_provider_v2 builds this source again as build 2 of the same bundle.
#ifndef FL_PROVIDER_BUILD
#define FL_PROVIDER_BUILD 1
#endif

namespace {

class Greeter final : public fl::Greeter {
public:
  explicit Greeter(int generation) : m_generation(generation) {}
  std::string greet() const override {
    const std::string greeting = "hello " + std::to_string(m_generation);
    return FL_PROVIDER_BUILD == 1 ? greeting : greeting + " from build " + std::to_string(FL_PROVIDER_BUILD);
  }

private:
  int m_generation;
};

struct Late final : fl::Late {};

// Changes the greeter's registration as a component runtime does when a component is
// reconfigured: the old registration goes, a new one with a new service id comes.
class Control final : public fl::Control {
public:
  explicit Control(cppmicroservices::BundleContext context) : m_context(std::move(context)) {
    registerGreeter();
  }

  void reregister() override {
    withdraw();
    registerGreeter();
  }
  void withdraw() override {
    cppmicroservices::ServiceRegistration<fl::Greeter> greeter;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      greeter = std::exchange(m_greeter, {});
    }
    if (greeter) {
      greeter.Unregister();
    }
  }
  void registerLate() override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_late) {
      m_late = m_context.RegisterService<fl::Late>(std::make_shared<Late>());
    }
  }
  void setMood(const std::string& mood) override {
    cppmicroservices::ServiceRegistration<fl::Greeter> greeter;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_mood = mood;
      greeter = m_greeter;
    }
    if (greeter) {
      greeter.SetProperties(properties());
    }
  }

private:
  cppmicroservices::ServiceProperties properties() const {
    return {{"component.name", cppmicroservices::Any(std::string("fl.greeter"))},
            {"mood", cppmicroservices::Any(m_mood)}};
  }
  void registerGreeter() {
    int generation = 0;
    cppmicroservices::ServiceProperties props;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      generation = ++m_generation;
      props = properties();
    }
    auto greeter = m_context.RegisterService<fl::Greeter>(std::make_shared<Greeter>(generation), props);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_greeter = std::move(greeter);
  }

  cppmicroservices::BundleContext m_context;
  std::mutex m_mutex;
  int m_generation = 0;
  std::string m_mood = "calm";
  cppmicroservices::ServiceRegistration<fl::Greeter> m_greeter;
  cppmicroservices::ServiceRegistration<fl::Late> m_late;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<fl::Control>(std::make_shared<Control>(context));
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
