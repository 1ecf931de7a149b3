#include <test_interfaces/cm_recorder.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/cm/ManagedService.hpp>

#include <memory>
#include <string>

namespace {

using cppmicroservices::service::cm::ManagedService;

class RecordingService : public ManagedService, public cm_test::Recorder {
public:
  void Updated(const cppmicroservices::AnyMap& properties) override { record("updated", "", properties); }
};

// A ManagedService of the pid "cm.managed" that records what it is told.
class Activator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<ManagedService, cm_test::IRecorder>(std::make_shared<RecordingService>(),
                                                                {{"service.pid", std::string("cm.managed")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
