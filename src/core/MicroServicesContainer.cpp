#include <relay/us_container/MicroServicesContainer.h>

#include <utility>

namespace relay::us_container {

MicroServicesContainer::MicroServicesContainer(cppmicroservices::BundleContext bundleContext,
                                               const BundlePath& path)
    : context(std::move(bundleContext)), bundlesPath(path) {}

MicroServicesContainer::~MicroServicesContainer() = default;

} // namespace relay::us_container
