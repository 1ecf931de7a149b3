// The bundle the watcher benchmark drops into a watched directory: it registers one service,
// whose property "build" comes from the build (BENCH_WATCHED_BUILD), so that two builds differ.
#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceProperties.h>

#include <memory>
#include <string>

namespace bench_watched {
struct IWatched {
  virtual ~IWatched() = default;
};
} // namespace bench_watched

namespace {

struct Watched final : bench_watched::IWatched {};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<bench_watched::IWatched>(
        std::make_shared<Watched>(), cppmicroservices::ServiceProperties{
                                         {"build", cppmicroservices::Any(std::string(BENCH_WATCHED_BUILD))}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
