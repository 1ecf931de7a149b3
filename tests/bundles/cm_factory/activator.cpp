#include <test_interfaces/cm_recorder.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/cm/ManagedServiceFactory.hpp>

#include <memory>
#include <string>

namespace {

using cppmicroservices::AnyMap;
using cppmicroservices::service::cm::ManagedServiceFactory;

class RecordingFactory : public ManagedServiceFactory, public cm_test::Recorder {
public:
  void Updated(const std::string& pid, const AnyMap& properties) override {
    record("updated", pid, properties);
  }
  void Removed(const std::string& pid) override {
    record("removed", pid, AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS));
  }
};

// A ManagedServiceFactory of the factory pid "cm.factory" that records what it is told.
class Activator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<ManagedServiceFactory, cm_test::IRecorder>(
        std::make_shared<RecordingFactory>(), {{"service.pid", std::string("cm.factory")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
