#include <test_interfaces/wd_versioned_activator.h>

namespace {

class Activator final : public wd::VersionedActivator {
public:
  Activator() : VersionedActivator("v1") {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
