#include <test_interfaces/sv_container_probe.h>
#include <test_interfaces/sv_release_recorder.h>
#include <test_interfaces/sv_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct GammaService final : test_interfaces::SvGamma {};

// Generous, so that only a real deadlock makes the wait fail.
constexpr std::chrono::seconds callLimit{20};

// Hands out a fresh object per using bundle; when one is given back it lets the test's probe
// reach the container from another thread, then tells the test's recorder its tag.
class ReleasingFactory final : public cppmicroservices::ServiceFactory {
public:
  ReleasingFactory(cppmicroservices::BundleContext context, std::string tag)
      : m_context(std::move(context)), m_tag(std::move(tag)) {}

  ~ReleasingFactory() override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& caller : m_callers) {
      caller.join();
    }
  }

  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    return cppmicroservices::MakeInterfaceMap<test_interfaces::SvGamma>(std::make_shared<GammaService>());
  }

  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {
    try {
      if (!m_context) {
        return;
      }
      if (auto probe = find<test_interfaces::SvContainerProbe>()) {
        callFromAnotherThread(probe);
      }
      if (auto recorder = find<test_interfaces::SvReleaseRecorder>()) {
        recorder->released(m_tag);
      }
    } catch (...) {
      // The framework is going down; there is nobody left to tell.
    }
  }

private:
  template <class Service> std::shared_ptr<Service> find() {
    const auto reference = m_context.GetServiceReference<Service>();
    return reference ? m_context.GetService(reference) : nullptr;
  }

  // A caller that does not return in time stays owned here and is joined at destruction.
  void callFromAnotherThread(const std::shared_ptr<test_interfaces::SvContainerProbe>& probe) {
    std::packaged_task<void()> call([probe] { probe->callContainer(); });
    auto returned = call.get_future();
    std::thread caller(std::move(call));
    const bool inTime = returned.wait_for(callLimit) == std::future_status::ready;
    if (inTime) {
      caller.join();
    } else {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_callers.push_back(std::move(caller));
    }
    probe->released(inTime);
  }

  cppmicroservices::BundleContext m_context;
  std::string m_tag;
  std::mutex m_mutex;
  std::vector<std::thread> m_callers;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    for (const std::string tag : {"a", "b", "c"}) {
      context.RegisterService<test_interfaces::SvGamma>(
          cppmicroservices::ToFactory(std::make_shared<ReleasingFactory>(context, tag)),
          {{"tag", cppmicroservices::Any(tag)}});
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
