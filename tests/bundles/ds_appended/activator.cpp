#include <test_interfaces/empty_activator.h>

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(test_bundles::EmptyActivator)
